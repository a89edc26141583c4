// The clip container of a tile view and the rule for the view's size while it moves.
#include "platform/linux/shell/tile_clip.hpp"

#include <algorithm>
#include <cmath>

namespace corvanta::platform::linux_shell {

// Width is taken from wanted on every call, while a smaller wanted height leaves the current one,
// so shrinking is left to TileViews::relayout's Exact case.
ViewSize view_size_moving(ViewSize current, ViewSize wanted, int area_height) {
    ViewSize next{std::max(wanted.width, 1), std::max(current.height, 1)};
    if (wanted.height > next.height) {
        const int step = static_cast<int>(std::ceil(next.height * 1.5));
        // With current 100, wanted 120 and area 800 this gives 150; area 130 caps it at 130, and
        // wanted 400 is taken whole.
        next.height = std::max(wanted.height, std::min(step, std::max(area_height, wanted.height)));
    }
    return next;
}

namespace {

struct TileClip {
    // Must stay first: GObject treats a pointer to the instance as a pointer to its parent.
    GtkBin parent;
    ViewSize view;
};

struct TileClipClass {
    GtkBinClass parent_class;
};

G_DEFINE_TYPE(TileClip, tile_clip, GTK_TYPE_BIN)

TileClip* as_clip(GtkWidget* widget) { return G_TYPE_CHECK_INSTANCE_CAST(widget, tile_clip_get_type(), TileClip); }

// The overlay places the clip where it wants it; the clip asks for nothing.
void tile_clip_preferred(GtkWidget*, gint* minimum, gint* natural) {
    *minimum = 1;
    *natural = 1;
}

void tile_clip_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
    gtk_widget_set_allocation(widget, allocation);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    if (!child || !gtk_widget_get_visible(child))
        return;
    const ViewSize view = as_clip(widget)->view;
    // The toolkit expects a size request before every allocation.
    gtk_widget_get_preferred_size(child, nullptr, nullptr);
    // Never smaller than the clip, so no strip stays uncovered: a 300x40 clip over a 300x200 view
    // allocates 300x200. The origin is the clip's own, since a widget without a window shares its
    // parent's coordinates.
    GtkAllocation inner{allocation->x, allocation->y, std::max(view.width, allocation->width),
                        std::max(view.height, allocation->height)};
    gtk_widget_size_allocate(child, &inner);
}

void tile_clip_class_init(TileClipClass* type) {
    auto* widget = GTK_WIDGET_CLASS(type);
    widget->get_preferred_width = tile_clip_preferred;
    widget->get_preferred_height = tile_clip_preferred;
    widget->size_allocate = tile_clip_size_allocate;
}

void tile_clip_init(TileClip* clip) {
    gtk_widget_set_has_window(GTK_WIDGET(clip), FALSE);
    // GObject zero-fills instances without running C++ constructors, so the 1x1 default has to be
    // assigned here.
    clip->view = ViewSize{};
}

}  // namespace

// The reference returned is floating; the container it is added to takes ownership.
GtkWidget* tile_clip_new() { return GTK_WIDGET(g_object_new(tile_clip_get_type(), nullptr)); }

void tile_clip_set_view_size(GtkWidget* clip, ViewSize size) {
    TileClip* self = as_clip(clip);
    if (self->view == size)
        return;
    self->view = size;
    // An allocation is enough, as the clip's requested size never changes with the view.
    gtk_widget_queue_allocate(clip);
}

ViewSize tile_clip_view_size(GtkWidget* clip) { return as_clip(clip)->view; }

}  // namespace corvanta::platform::linux_shell
