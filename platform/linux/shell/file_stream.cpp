/*
 * Serves a byte range of an opened file as a GInputStream. The constructor function hangs a
 * FileSpan on a new GObject, and each read takes bytes at the span's position, then moves the
 * position on and shrinks what is left. The stream ends when nothing is left, while a file that
 * runs out sooner is an error. Closing and finalizing both free the span and null the pointer, so
 * either may come first.
 */
#include "platform/linux/shell/file_stream.hpp"

#include <algorithm>

namespace corvanta::platform::linux_shell {

// With next 100 and left 10, a read asking for 4096 bytes is cut to 10; if 6 arrive, next becomes
// 106 and left 4.
struct FileSpan {
    std::shared_ptr<const ServedFile> file;
    std::uint64_t next = 0;
    std::uint64_t left = 0;
};

}  // namespace corvanta::platform::linux_shell

extern "C" {

// GObject allocates this as plain memory and runs no C++ constructor, hence a raw pointer to the
// span. The parent must stay the first member for the casts to hold.
struct CorvantaFileSpanStream {
    GInputStream parent;
    corvanta::platform::linux_shell::FileSpan* span;
};

struct CorvantaFileSpanStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(CorvantaFileSpanStream, corvanta_file_span_stream, G_TYPE_INPUT_STREAM)

static gssize corvanta_file_span_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                                             GError** error) {
    auto* span = reinterpret_cast<CorvantaFileSpanStream*>(stream)->span;
    // Zero is GIO's end of stream; a closed stream, whose span is gone, gives it too.
    if (!span || !span->file || span->left == 0)
        return 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, span->left));
    auto got = span->file->read_at(span->next, static_cast<char*>(buffer), wanted);
    if (!got) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, got.error().c_str());
        return -1;
    }
    if (*got == 0) {
        // Cut short while being read: the answer promised more bytes than there are.
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the file ended early");
        return -1;
    }
    span->next += *got;
    span->left -= *got;
    return static_cast<gssize>(*got);
}

static gboolean corvanta_file_span_stream_close(GInputStream* stream, GCancellable*, GError**) {
    auto* self = reinterpret_cast<CorvantaFileSpanStream*>(stream);
    delete self->span;
    self->span = nullptr;
    return TRUE;
}

static void corvanta_file_span_stream_finalize(GObject* object) {
    auto* self = reinterpret_cast<CorvantaFileSpanStream*>(object);
    delete self->span;
    self->span = nullptr;
    G_OBJECT_CLASS(corvanta_file_span_stream_parent_class)->finalize(object);
}

static void corvanta_file_span_stream_class_init(CorvantaFileSpanStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = corvanta_file_span_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = corvanta_file_span_stream_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = corvanta_file_span_stream_close;
}

static void corvanta_file_span_stream_init(CorvantaFileSpanStream* self) { self->span = nullptr; }

}  // extern "C"

namespace corvanta::platform::linux_shell {

GInputStream* file_span_stream_new(std::shared_ptr<const ServedFile> file, std::uint64_t offset,
                                   std::uint64_t length) {
    auto* stream = static_cast<CorvantaFileSpanStream*>(g_object_new(corvanta_file_span_stream_get_type(), nullptr));
    stream->span = new FileSpan{std::move(file), offset, length};
    return G_INPUT_STREAM(stream);
}

}  // namespace corvanta::platform::linux_shell
