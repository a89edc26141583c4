// The usage index as JSON. Reading never throws: a damaged file costs a rescan, never the run.
#include "core/usage/usage_index.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/base/floor_div.hpp"
#include "core/base/json.hpp"
#include "core/base/json_depth.hpp"

namespace corvanta::core {

namespace {

// Turns the read state of transcripts into one compact JSON text and back, and folds accepted
// records into hourly buckets. Writing walks files, then hours, then models, and drops hours
// before the caller's limit. Reading refuses the whole text when it nests too deep, is not a JSON
// object or has another version; below that level, state_of and hours_of default or skip the bad
// parts, so one bad entry does not cost the others. Hour names are decimal text: "+12" reads as
// 12, while "", "+-5", "12x" and numbers beyond 64 bits are refused.
std::optional<std::int64_t> hour_name_parse(std::string_view name) {
    std::string_view digits = name;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return std::nullopt;
    // from_chars reads the "-" itself; a "+" it does not know is dropped first.
    std::string_view text = name.front() == '+' ? name.substr(1) : name;
    std::int64_t hour = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hour);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return hour;
}

std::uint64_t non_negative_of(const Json* value) {
    if (!value)
        return 0;
    // Asked first because is_number_integer is true for unsigned values too; read as signed, a
    // value above the signed range would turn negative and end up as 0.
    if (value->is_number_unsigned())
        return value->get<std::uint64_t>();
    if (value->is_number_integer()) {
        auto signed_value = value->get<std::int64_t>();
        return signed_value >= 0 ? static_cast<std::uint64_t>(signed_value) : 0;
    }
    return 0;
}

std::int64_t signed_of(const Json* value) {
    if (!value)
        return 0;
    if (value->is_number_unsigned()) {
        auto unsigned_value = value->get<std::uint64_t>();
        // One past the signed maximum, 9223372036854775808, gives 0 instead of wrapping to a
        // negative number.
        return unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? static_cast<std::int64_t>(unsigned_value)
                   : 0;
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    return 0;
}

std::string text_of(const Json* value) { return value && value->is_string() ? value->get<std::string>() : std::string(); }

// The pointer refers into `object` and lasts only while that stays unchanged; null means a missing
// member, which the readers above accept.
const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

HourBuckets hours_of(const Json* value) {
    HourBuckets hours;
    if (!value || !value->is_object())
        return hours;
    for (const auto& [name, models] : value->items()) {
        auto hour = hour_name_parse(name);
        if (!hour)
            continue;
        auto& slot = hours[*hour];
        // Two names can give one hour, such as "5" and "05". Clearing makes the later one replace
        // the earlier instead of mixing their models.
        slot.clear();
        if (!models.is_object())
            continue;
        for (const auto& [model, numbers] : models.items()) {
            if (!numbers.is_array())
                continue;
            UsageBucket bucket{};
            // A short array leaves the remaining slots at 0 and extra numbers are ignored. The
            // null written for a non-finite slot is not a number, so it comes back as 0.
            for (std::size_t i = 0; i < bucket.size() && i < numbers.size(); ++i)
                if (numbers[i].is_number())
                    bucket[i] = numbers[i].get<double>();
            slot[model] = bucket;
        }
    }
    return hours;
}

TranscriptState state_of(const Json& value) {
    TranscriptState state;
    if (!value.is_object())
        return state;
    state.size = non_negative_of(member(value, "size"));
    state.mtime = signed_of(member(value, "mtime"));
    state.offset = non_negative_of(member(value, "offset"));
    state.project = text_of(member(value, "project"));
    state.cwd = text_of(member(value, "cwd"));
    if (const Json* tail = member(value, "tail"); tail && tail->is_array())
        for (const auto& key : *tail)
            if (key.is_string())
                state.tail.push_back(key.get<std::string>());
    state.hours = hours_of(member(value, "hours"));
    return state;
}

}  // namespace

// 32 days are 768 hours, so at hour 1000 the first kept hour is 232. Rounding down keeps the whole
// bucket in which the limit falls.
std::int64_t usage_index_keep_from(std::int64_t now_ms) { return floor_div(now_ms - USAGE_RETENTION_MS, 3'600'000); }

std::string usage_index_text(const UsageFiles& files, std::int64_t keep_from_hour) {
    // By label, so that the same store always gives the same text.
    std::vector<const UsageFiles::value_type*> sorted;
    sorted.reserve(files.size());
    for (const auto& entry : files)
        sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
    Json entries = Json::object();
    for (const auto* file : sorted) {
        const auto& [label, state] = *file;
        Json hours = Json::object();
        // A file whose hours are all too old still gets its entry, with empty hours, so its size,
        // mtime and offset survive the write.
        for (auto hour = state.hours.lower_bound(keep_from_hour); hour != state.hours.end(); ++hour) {
            Json models = Json::object();
            for (const auto& [model, bucket] : hour->second) {
                Json numbers = Json::array();
                // The serializer writes a non-finite double as null and an integral one as 1500.0.
                for (double slot : bucket)
                    numbers.push_back(slot);
                models[model] = std::move(numbers);
            }
            hours[std::to_string(hour->first)] = std::move(models);
        }
        Json entry = Json::object();
        entry["size"] = state.size;
        entry["mtime"] = state.mtime;
        entry["offset"] = state.offset;
        entry["project"] = state.project;
        entry["cwd"] = state.cwd;
        entry["tail"] = state.tail;
        entry["hours"] = std::move(hours);
        entries[label] = std::move(entry);
    }
    Json index = Json::object();
    index["version"] = USAGE_INDEX_VERSION;
    index["files"] = std::move(entries);
    // With `replace`, bytes that are not UTF-8, in a path for example, become U+FFFD; the default
    // handler would throw.
    return index.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<UsageFiles> usage_index_read(std::string_view text) {
    if (json_depth(text) > json_depth_limit)
        return std::nullopt;
    Json index = Json::parse(text, nullptr, false);
    // A failed parse gives a discarded value instead of an exception, and that is not an object
    // either.
    if (!index.is_object())
        return std::nullopt;
    const Json* version = member(index, "version");
    if (!version || !version->is_number_integer() || version->get<std::int64_t>() != USAGE_INDEX_VERSION)
        return std::nullopt;
    const Json* entries = member(index, "files");
    if (!entries || !entries->is_object())
        return std::nullopt;
    UsageFiles files;
    for (const auto& [label, value] : entries->items())
        files.insert_or_assign(label, state_of(value));
    return files;
}

// try_emplace makes a zeroed bucket only for a model's first record in an hour. Input 10 and
// output 4, added twice, give 20, 8 and 2 calls. record.key is not looked at, so the caller must
// hand each record over once.
void usage_bucket_add(HourBuckets& hours, const UsageRecord& record) {
    UsageBucket& bucket = hours[record.hour].try_emplace(record.model, UsageBucket{}).first->second;
    bucket[0] += record.input;
    bucket[1] += record.output;
    bucket[2] += record.cache_write_5m;
    bucket[3] += record.cache_write_1h;
    bucket[4] += record.cache_read;
    bucket[5] += 1;
}

}  // namespace corvanta::core
