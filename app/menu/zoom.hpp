// The page zoom: one factor for every window, kept in the state record and the setting `zoom`.
#pragma once

#include <string>

namespace corvanta::app {

struct Application;

// Gives the window's page the stored factor; failures are ignored.
void zoom_apply(Application& app, const std::string& label);
// Stores, saves and applies a factor to every window; does not clamp.
void zoom_set(Application& app, double factor);
// Multiplies the stored factor, keeps it within 0.5 … 3.0, then zoom_set.
void zoom_step(Application& app, double multiplier);
// The page-load hook of windows with a page: every load report re-applies the stored zoom.
void page_zoom_hook(Application& app, const std::string& label);

}  // namespace corvanta::app
