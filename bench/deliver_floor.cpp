// The floor for the delivery figure of bench/render: a bare WebKitGTK window whose host hands the
// same output to the page by script evaluation, the cheapest raw way the shell has, and times it
// from the first hand-over to the page's answer to the last. Modes: one evaluation per chunk
// ("chunk"), or one per turn carrying every view's chunk ("turn"), each as a JSON string; or one
// function call per turn with every view's chunk as a string argument ("call").
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

constexpr std::size_t k_chunk = 65536;
constexpr int k_in_flight = 8;

struct Run {
    WebKitWebView* view = nullptr;
    // Scripts, or for "call" the chunks themselves.
    std::vector<std::string> scripts;
    int views = 0;
    std::size_t next = 0;
    int flying = 0;
    std::chrono::steady_clock::time_point started;
    std::string mode;
};

void pump(Run* run);

void answered(GObject* view, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<Run*>(data);
    JSCValue* value = run->mode == "call"
                          ? webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr)
                          : webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    run->flying--;
    if (run->next == run->scripts.size() && run->flying == 0) {
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - run->started).count();
        double units = value ? jsc_value_to_double(value) : -1;
        std::printf("{\"mode\": \"%s\", \"ms\": %.1f, \"units\": %.0f, \"evaluations\": %zu}\n", run->mode.c_str(), ms,
                    units, run->scripts.size());
        std::fflush(stdout);
        if (value)
            g_object_unref(value);
        gtk_main_quit();
        return;
    }
    if (value)
        g_object_unref(value);
    pump(run);
}

void pump(Run* run) {
    while (run->flying < k_in_flight && run->next < run->scripts.size()) {
        const std::string& script = run->scripts[run->next++];
        run->flying++;
        if (run->mode == "call") {
            GVariantBuilder args;
            g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
            std::string body;
            for (int v = 0; v < run->views; ++v) {
                std::string name = "d" + std::to_string(v);
                g_variant_builder_add(&args, "{sv}", name.c_str(), g_variant_new_string(script.c_str()));
                body += "take(" + std::to_string(v) + "," + name + ");";
            }
            body += "return units;";
            GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
            webkit_web_view_call_async_javascript_function(run->view, body.c_str(), -1, arguments, nullptr, nullptr,
                                                           nullptr, answered, run);
            g_variant_unref(arguments);
            continue;
        }
        webkit_web_view_evaluate_javascript(run->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, answered, run);
    }
}

// Cuts at a UTF-8 lead byte, as the pty reader hands whole characters on.
std::vector<std::string> chunks_of(const std::string& text) {
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.size(), at + k_chunk);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            end--;
        chunks.push_back(text.substr(at, end - at));
        at = end;
    }
    return chunks;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_deliver_floor <file> <views> <chunk|turn|call>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int views = std::atoi(argv[2]);
    Run run;
    run.mode = argv[3];
    run.views = views;
    auto chunks = chunks_of(text);
    for (const auto& chunk : chunks) {
        if (run.mode == "call") {
            run.scripts.push_back(chunk);
            continue;
        }
        std::string quoted = nlohmann::json(chunk).dump();
        if (run.mode == "turn") {
            std::string script;
            for (int v = 0; v < views; ++v)
                script += "take(" + std::to_string(v) + "," + quoted + ");";
            run.scripts.push_back(script + "units");
        } else {
            for (int v = 0; v < views; ++v)
                run.scripts.push_back("take(" + std::to_string(v) + "," + quoted + ");units");
        }
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
    run.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
    g_signal_connect(run.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event != WEBKIT_LOAD_FINISHED)
                             return;
                         auto* run = static_cast<Run*>(data);
                         run->started = std::chrono::steady_clock::now();
                         pump(run);
                     }),
                     &run);
    // The page keeps nothing but a count, so that only the hand-over is measured.
    webkit_web_view_load_html(run.view,
                              "<!DOCTYPE html><html><body><script>var units = 0;"
                              "function take(view, data) { units += data.length; }</script></body></html>",
                              "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
