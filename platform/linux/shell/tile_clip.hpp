// The clip a tile view sits in: the overlay cuts the view to the rectangle the page asks for, while
// the view itself keeps a size of its own, so that a strip of a tile scrolling past the grid's edge
// costs a move and not a new layout of the page at every frame.
#pragma once

#include <gtk/gtk.h>

namespace corvanta::platform::linux_shell {

struct ViewSize {
    int width = 1;
    int height = 1;

    bool operator==(const ViewSize&) const = default;
};

// The view's size while its rectangle keeps changing: the width follows exactly (a page cut at the
// side would be laid out for a width nobody sees), the height only grows, by half again at a step,
// never beyond the window.
ViewSize view_size_moving(ViewSize current, ViewSize wanted, int area_height);

// A container of one child, allocated at the child's own size from the container's top-left corner.
GtkWidget* tile_clip_new();
void tile_clip_set_view_size(GtkWidget* clip, ViewSize size);
ViewSize tile_clip_view_size(GtkWidget* clip);

}  // namespace corvanta::platform::linux_shell
