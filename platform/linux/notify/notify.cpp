// Notifications on libnotify. libnotify is one process-wide client and its calls wait on the
// server, so every call runs on one thread of ours with its own GLib context; the server's
// signals (the click, the close) are delivered there too.
#include "platform/notify/notify.hpp"

#include <glib.h>
#include <libnotify/notify.h>

#include <deque>
#include <memory>
#include <thread>

namespace corvanta::platform {

namespace {

// A server that never reports closing must not make the kept notifications grow without end.
constexpr std::size_t k_kept_limit = 64;

struct Shown {
    NotifyNotification* notification = nullptr;
    ToastActivated activated;
};

class Notifier {
public:
    Notifier() : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {
        std::thread([this] {
            g_main_context_push_thread_default(m_context);
            g_main_loop_run(m_loop);
        }).detach();
    }

    // Lives until the process ends, as libnotify's own client does.
    static Notifier& get() {
        static Notifier* notifier = new Notifier();
        return *notifier;
    }

    void run(std::function<void()> work) {
        auto* boxed = new std::function<void()>(std::move(work));
        g_main_context_invoke_full(
            m_context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // Notifier thread only.
    void show(const Toast& toast, ToastActivated activated, const ToastShown& shown) {
        if (!notify_is_initted() && !notify_init("Corvanta")) {
            shown(core::fail("the notification system could not be reached"));
            return;
        }
        std::string body = toast.body;
        if (toast.detail)
            body += "\n" + *toast.detail;
        NotifyNotification* notification = notify_notification_new(toast.title.c_str(), body.c_str(), nullptr);
        notify_notification_set_hint_string(notification, "desktop-entry", k_toast_identity);
        auto* kept = new Shown{notification, std::move(activated)};
        notify_notification_add_action(notification, "default", "Open", &Notifier::on_action, kept, nullptr);
        g_signal_connect(notification, "closed", G_CALLBACK(&Notifier::on_closed), kept);
        GError* error = nullptr;
        if (!notify_notification_show(notification, &error)) {
            std::string text = error && error->message ? error->message : "the notification was not shown";
            g_clear_error(&error);
            drop(kept);
            shown(core::fail(std::move(text)));
            return;
        }
        m_kept.push_back(kept);
        if (m_kept.size() > k_kept_limit)
            drop(m_kept.front());
        shown({});
    }

private:
    static void on_action(NotifyNotification*, char*, gpointer data) {
        auto* kept = static_cast<Shown*>(data);
        if (auto activated = std::exchange(kept->activated, nullptr))
            activated();
    }

    static void on_closed(NotifyNotification*, gpointer data) { get().drop(static_cast<Shown*>(data)); }

    void drop(Shown* kept) {
        for (auto at = m_kept.begin(); at != m_kept.end(); ++at) {
            if (*at == kept) {
                m_kept.erase(at);
                break;
            }
        }
        g_signal_handlers_disconnect_by_data(kept->notification, kept);
        notify_notification_clear_actions(kept->notification);
        g_object_unref(kept->notification);
        delete kept;
    }

    GMainContext* m_context;
    GMainLoop* m_loop;
    std::deque<Shown*> m_kept;  // notifier thread only
};

}  // namespace

void toast_show(Toast toast, ToastActivated activated, ToastShown shown) {
    Notifier& notifier = Notifier::get();
    notifier.run([&notifier, toast = std::move(toast), activated = std::move(activated),
                  shown = std::move(shown)]() mutable { notifier.show(toast, std::move(activated), shown); });
}

}  // namespace corvanta::platform
