// The floor for the router benchmark: a bare WebKitGTK window whose host evaluates a script in the
// page and waits for its value, one round trip after another.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Shared by the load handler and the two functions below through the callbacks' data pointer. It
// lives on main's stack, which lasts because main stays in gtk_main until next() quits the loop.
struct Run {
    WebKitWebView* view = nullptr;
    int left = 0;
    std::vector<double> samples;
    // One time stamp is enough, as the next evaluation starts only after the previous one was
    // answered.
    std::chrono::steady_clock::time_point sent;
};

// Declared ahead because next() and answered() take turns: one sends, the other records the time
// and calls the first again.
void next(Run* run);

void answered(GObject* view, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<Run*>(data);
    // The finish call hands over a reference that must be released. It gives null when the script
    // failed, and the round trip is still counted as a sample.
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (value)
        g_object_unref(value);
    run->samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - run->sent).count());
    next(run);
}

void next(Run* run) {
    // Tests before it decrements: starting from 2, the calls see 2, 1 and 0, so two scripts are
    // sent and the third call reports.
    if (run->left-- == 0) {
        std::sort(run->samples.begin(), run->samples.end());
        double total = 0;
        for (double sample : run->samples)
            total += sample;
        // The samples are in microseconds, so the total is divided by 1e6 for seconds: 2,000 round
        // trips totalling 500,000 us give 4,000 per second.
        std::printf("{\"medianUs\": %.1f, \"perSecond\": %.0f}\n", run->samples[run->samples.size() / 2],
                    run->samples.size() / (total / 1e6));
        gtk_main_quit();
        return;
    }
    run->sent = std::chrono::steady_clock::now();
    webkit_web_view_evaluate_javascript(run->view, "({ ok: true })", -1, nullptr, nullptr, nullptr, answered, run);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    Run run;
    // The count must be 1 or more, as next() stops at exactly zero and then reads the middle
    // sample.
    run.left = argc > 1 ? std::atoi(argv[1]) : 2000;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    run.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
    g_signal_connect(run.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         // load-changed also fires for earlier stages of a load; starting on the
                         // finished stage alone keeps a single chain of round trips running.
                         if (event == WEBKIT_LOAD_FINISHED)
                             next(static_cast<Run*>(data));
                     }),
                     &run);
    webkit_web_view_load_html(run.view, "<!DOCTYPE html><html><body>floor</body></html>", "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
