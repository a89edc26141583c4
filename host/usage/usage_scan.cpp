// The incremental scan: every transcript is read on from where the last scan stopped, within one
// byte budget per scan, and only up to the size the listing gave.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_set>

#include "core/base/find_bytes.hpp"
#include "core/base/utf8.hpp"
#include "core/usage/transcript_line.hpp"
#include "core/usage/usage_index.hpp"
#include "host/usage/transcripts_walk.hpp"
#include "host/usage/usage_store.hpp"
#include "platform/files/folder_list.hpp"
#include "platform/files/found_reader.hpp"

namespace corvanta::host {

namespace {

using core::TranscriptState;

constexpr std::size_t k_first_buffer = 1024 * 1024;

// One scan's read buffer: grows only for a line longer than it, and keeps the parser's padding
// past its end so lines are parsed where they lie.
class LineBuffer {
public:
    LineBuffer() { resize(k_first_buffer); }
    char* data() { return m_bytes.get(); }
    std::size_t capacity() const { return m_capacity; }
    void grow(std::size_t keep) {
        std::size_t bigger = m_capacity * 2;
        auto bytes = std::make_unique_for_overwrite<char[]>(bigger + core::transcript_line_padding);
        std::memcpy(bytes.get(), m_bytes.get(), keep);
        m_bytes = std::move(bytes);
        m_capacity = bigger;
    }

private:
    void resize(std::size_t capacity) {
        m_bytes = std::make_unique_for_overwrite<char[]>(capacity + core::transcript_line_padding);
        m_capacity = capacity;
    }
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_capacity = 0;
};

struct ScanWork {
    core::TranscriptLineParser parser;
    LineBuffer buffer;
};

void line_take(std::string_view line, TranscriptState& state, core::TranscriptLineParser& parser) {
    auto record = parser.parse(core::transcript_line_trim(line), core::LinePadding::Padded);
    if (!record)
        return;
    if (std::find(state.tail.begin(), state.tail.end(), record->key) != state.tail.end())
        return;
    if (state.tail.size() >= core::USAGE_TAIL_KEYS)
        state.tail.erase(state.tail.begin());
    state.tail.push_back(record->key);
    if (!record->cwd.empty())
        state.cwd = record->cwd;
    core::usage_bucket_add(state.hours, *record);
}

// Where one file's read stands in the buffer.
struct ReadSpot {
    std::size_t begin = 0;  // the first byte not consumed
    std::size_t from = 0;   // where the next search for the usage key starts
    std::size_t fill = 0;   // the end of what was read
};

// Takes every complete line read so far. Only lines holding the usage key can give a record, so
// the key is searched across the buffer and just those lines are cut out; the other complete
// lines are consumed without being looked at.
void lines_take(const char* bytes, ReadSpot& spot, TranscriptState& state, core::TranscriptLineParser& parser) {
    constexpr std::size_t key_size = core::transcript_usage_key.size();
    for (;;) {
        const std::size_t found =
            core::find_bytes(std::string_view(bytes + spot.from, spot.fill - spot.from), core::transcript_usage_key);
        if (found == std::string_view::npos)
            break;
        const std::size_t at = spot.from + found;
        const void* before = ::memrchr(bytes + spot.begin, '\n', at - spot.begin);
        const std::size_t start = before ? static_cast<std::size_t>(static_cast<const char*>(before) - bytes) + 1
                                         : spot.begin;
        const void* after = std::memchr(bytes + at + key_size, '\n', spot.fill - at - key_size);
        if (!after) {
            // The key's line is not complete yet: it is searched again once more is read.
            spot.begin = start;
            spot.from = at;
            return;
        }
        const auto end = static_cast<std::size_t>(static_cast<const char*>(after) - bytes);
        line_take(std::string_view(bytes + start, end - start), state, parser);
        spot.begin = end + 1;
        spot.from = spot.begin;
    }
    if (const void* last = ::memrchr(bytes + spot.begin, '\n', spot.fill - spot.begin))
        spot.begin = static_cast<std::size_t>(static_cast<const char*>(last) - bytes) + 1;
    // A key may straddle what was read and what comes next.
    spot.from = std::max(spot.begin, spot.fill - std::min(spot.fill, key_size - 1));
}

// False when the file could not be opened or read: what this read found is then discarded.
bool transcript_read(const TranscriptFile& file, TranscriptState& state, ScanWork& work) {
    auto reader = platform::FoundReader::open(file.path, state.offset);
    if (!reader)
        return false;
    std::uint64_t remaining = file.size - state.offset;
    std::uint64_t base = state.offset;  // the file offset of the buffer's first byte
    ReadSpot spot;
    while (remaining > 0) {
        if (spot.fill == work.buffer.capacity()) {
            if (spot.begin > 0) {
                std::memmove(work.buffer.data(), work.buffer.data() + spot.begin, spot.fill - spot.begin);
                base += spot.begin;
                spot.fill -= spot.begin;
                spot.from -= spot.begin;
                spot.begin = 0;
            } else {
                work.buffer.grow(spot.fill);
            }
        }
        const std::size_t room = work.buffer.capacity() - spot.fill;
        auto got = reader->read(work.buffer.data() + spot.fill,
                                static_cast<std::size_t>(std::min<std::uint64_t>(room, remaining)));
        if (!got)
            return false;
        if (*got == 0)
            break;
        spot.fill += *got;
        remaining -= *got;
        lines_take(work.buffer.data(), spot, state, work.parser);
    }
    state.offset = base + spot.begin;
    return true;
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

core::Json not_available() {
    core::Json answer = core::Json::object();
    answer["available"] = false;
    answer["reason"] = "no Claude Code transcripts on this machine";
    answer["scanning"] = false;
    return answer;
}

}  // namespace

core::Json usage_scan(UsageStore& store, std::int64_t days) {
    {
        std::lock_guard lock(store.loaded_lock);
        if (!store.loaded) {
            store.loaded = true;
            usage_index_load(store);
        }
    }
    const auto projects = usage_projects_folder();
    if (!platform::folder_exists(projects))
        return not_available();

    const std::int64_t now = now_ms();
    const std::int64_t cutoff = std::max<std::int64_t>(now, 0) - core::USAGE_RETENTION_MS;
    bool scanning = false;

    if (auto entries = platform::folder_list(projects)) {
        std::uint64_t budget = USAGE_READ_BUDGET;
        std::unordered_set<std::string> seen;
        std::optional<ScanWork> work;
        for (const auto& entry : *entries) {
            if (entry.kind != platform::EntryKind::Folder)
                continue;
            const std::string project = core::utf8_lossy(entry.name);
            for (const auto& file : transcripts_walk(projects / entry.name, project, 0)) {
                seen.insert(file.label);
                if (file.mtime < cutoff) {
                    std::lock_guard lock(store.files_lock);
                    store.files.try_emplace(file.label, TranscriptState{project, {}, {}, file.size, file.mtime,
                                                                        file.size, {}});
                    continue;
                }
                TranscriptState state;
                {
                    std::lock_guard lock(store.files_lock);
                    auto stored = store.files.find(file.label);
                    if (stored != store.files.end()) {
                        if (stored->second.size == file.size && stored->second.mtime == file.mtime)
                            continue;
                        if (stored->second.offset <= file.size)
                            state = stored->second;
                    }
                }
                const std::uint64_t need = file.size - state.offset;
                if (need > budget) {
                    scanning = true;
                    continue;
                }
                budget -= need;
                if (!work)
                    work.emplace();
                if (!transcript_read(file, state, *work))
                    continue;
                state.size = file.size;
                state.mtime = file.mtime;
                state.project = project;
                std::lock_guard lock(store.files_lock);
                store.files.insert_or_assign(file.label, std::move(state));
            }
        }
        std::lock_guard lock(store.files_lock);
        std::erase_if(store.files, [&seen](const auto& entry) { return !seen.contains(entry.first); });
    }

    const auto local_date = usage_local_date();
    std::lock_guard lock(store.files_lock);
    return core::usage_aggregate(store.files, std::max<std::int64_t>(days, 1), scanning, now, local_date);
}

}  // namespace corvanta::host
