#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

// Watches a program's window from outside, as a second X client on the same display: it sends
// the window `_NET_WM_PING` every 2 ms and times each answer (the toolkit answers from the
// window's thread, so the longest answer is the longest block of that thread's event loop),
// reads a region of the screen every 2 ms and notes when its pixels change, and clicks where it
// is told through the XTEST extension, as a mouse would.
class XProbe
{
public:
    using Clock = std::chrono::steady_clock;

    struct Change
    {
        Clock::time_point at;
        uint64_t hash;
    };

    XProbe()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        m_pid = atom("_NET_WM_PID");
        m_name = atom("WM_NAME");
        // The toolkit sends its answers to the root window, for whoever listens to its own structure there.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_ok = true;
    }
    ~XProbe()
    {
        stop();
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    bool ok() const { return m_ok; }

    // The viewable top-level window of process `pid` whose name begins with `title`; 0 while there is none.
    xcb_window_t findWindow(int pid, const std::string &title)
    {
        std::lock_guard<std::mutex> lock(m_xcb);
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return 0;
        xcb_window_t found = 0;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            const xcb_window_t w = children[i];
            auto *attributes =
                xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, w), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!viewable || property(w, m_pid) != std::to_string(pid) || property(w, m_name).rfind(title, 0) != 0)
                continue;
            found = w;
        }
        std::free(tree);
        return found;
    }

    // Watches for the top-level window of process `pid` whose name begins with `title` from the
    // moment it is created, before it is shown: pinging starts as soon as it bears its name, and
    // the moment it is mapped (appears) is noted. The screen is read once a region is set.
    void watchFor(int pid, const std::string &title)
    {
        stop();
        {
            std::lock_guard<std::mutex> lock(m_data);
            m_wantedPid = std::to_string(pid);
            m_wantedTitle = title;
            m_found = 0;
            m_mapped = Clock::time_point();
        }
        m_window = 0;
        m_region = {};
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }
    // The window found by watchFor(); 0 while there is none.
    xcb_window_t found()
    {
        std::lock_guard<std::mutex> lock(m_data);
        return m_found;
    }
    // When the window found was mapped; none before.
    Clock::time_point mappedAt()
    {
        std::lock_guard<std::mutex> lock(m_data);
        return m_mapped;
    }
    // The screen region (root coordinates) read every 2 ms from now on.
    void setRegion(int x, int y, int width, int height)
    {
        std::lock_guard<std::mutex> lock(m_xcb);
        m_region = {x, y, width, height};
    }

    // The window's top left corner and size on the screen.
    bool geometry(xcb_window_t window, int &x, int &y, int &width, int &height)
    {
        std::lock_guard<std::mutex> lock(m_xcb);
        auto *g = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        auto *t = xcb_translate_coordinates_reply(m_connection,
                                                  xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr);
        const bool ok = g && t;
        if (ok) {
            x = t->dst_x;
            y = t->dst_y;
            width = g->width;
            height = g->height;
        }
        std::free(g);
        std::free(t);
        return ok;
    }

    // Starts pinging `window` and reading the screen region (root coordinates) every 2 ms.
    void start(xcb_window_t window, int x, int y, int width, int height)
    {
        stop();
        m_window = window;
        m_region = {x, y, width, height};
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }

    // A left click at root coordinates; returns when the server has it.
    Clock::time_point click(int x, int y)
    {
        std::lock_guard<std::mutex> lock(m_xcb);
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(x), int16_t(y), 0);
        xcb_aux_sync();
        const Clock::time_point at = Clock::now();
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_aux_sync();
        return at;
    }

    // The longest block of the window's thread in [from, to), in ms: the longest answer to a ping
    // sent before `to` (an unanswered one counts until now). A ping sent before `from` and answered
    // after it counts from `from`: the window was held from its appearance, say, until then.
    double longestAnswer(Clock::time_point from, Clock::time_point to, Clock::time_point *at = nullptr)
    {
        std::lock_guard<std::mutex> lock(m_data);
        double longest = 0;
        const Clock::time_point now = Clock::now();
        for (const auto &[sent, answered] : m_pings) {
            const Clock::time_point end = answered == Clock::time_point() ? now : answered;
            if (sent >= to || end <= from)
                continue;
            const Clock::time_point start = std::max(sent, from);
            const double ms = std::chrono::duration<double, std::milli>(end - start).count();
            if (ms > longest) {
                longest = ms;
                if (at)
                    *at = start;
            }
        }
        return longest;
    }
    // The median answer of pings sent in [from, to), in ms: the probe's own floor.
    double medianAnswer(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard<std::mutex> lock(m_data);
        std::vector<double> values;
        for (const auto &[sent, answered] : m_pings) {
            if (sent >= from && sent < to && answered != Clock::time_point())
                values.push_back(std::chrono::duration<double, std::milli>(answered - sent).count());
        }
        if (values.empty())
            return 0;
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    }
    // The region's changes so far, oldest first.
    std::vector<Change> changes()
    {
        std::lock_guard<std::mutex> lock(m_data);
        return m_changes;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_data);
        m_pings.clear();
        m_changes.clear();
        m_sent.clear();
    }

private:
    struct Region
    {
        int x, y, width, height;
    };

    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name),
                                            nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    // A window's property as text (a cardinal as its number); empty where it has none.
    std::string property(xcb_window_t window, xcb_atom_t name)
    {
        auto *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        std::string text;
        if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            text = std::to_string(*static_cast<const uint32_t *>(xcb_get_property_value(reply)));
        else if (reply && reply->format == 8)
            text.assign(static_cast<const char *>(xcb_get_property_value(reply)), size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        return text;
    }

    void ping(uint32_t serial)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_window;
        event.type = m_protocols;
        event.data.data32[0] = m_ping;
        event.data.data32[1] = serial; // the time stamp field: echoed untouched
        event.data.data32[2] = m_window;
        xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    uint64_t grab()
    {
        auto *image = xcb_get_image_reply(m_connection,
                                          xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(m_region.x),
                                                        int16_t(m_region.y), uint16_t(m_region.width),
                                                        uint16_t(m_region.height), ~0u),
                                          nullptr);
        uint64_t hash = 1469598103934665603ull;
        if (image) {
            const uint8_t *bytes = xcb_get_image_data(image);
            const int length = xcb_get_image_data_length(image);
            for (int i = 0; i < length; ++i)
                hash = (hash ^ bytes[i]) * 1099511628211ull;
        }
        std::free(image);
        return hash;
    }

    // A window that may be the one watched for: its name and process are looked at, now and
    // whenever they change.
    void consider(xcb_window_t window)
    {
        std::string pid, title;
        {
            std::lock_guard<std::mutex> lock(m_data);
            if (m_found || m_wantedPid.empty())
                return;
            pid = m_wantedPid;
            title = m_wantedTitle;
        }
        if (property(window, m_pid) != pid || property(window, m_name).rfind(title, 0) != 0)
            return;
        auto *attributes =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        std::lock_guard<std::mutex> lock(m_data);
        m_found = window;
        m_window = window;
        // Found only once shown: it appeared at the latest now.
        if (viewable && m_mapped == Clock::time_point())
            m_mapped = Clock::now();
    }

    void takeEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(m_connection, created->window, XCB_CW_EVENT_MASK, &mask);
                consider(created->window);
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto *changed = reinterpret_cast<xcb_property_notify_event_t *>(event);
                if (changed->atom == m_pid || changed->atom == m_name)
                    consider(changed->window);
            } else if (type == XCB_MAP_NOTIFY) {
                const auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
                const Clock::time_point now = Clock::now();
                std::lock_guard<std::mutex> lock(m_data);
                if (mapped->window == m_found && m_mapped == Clock::time_point())
                    m_mapped = now;
            }
            if (type == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                if (message->type == m_protocols && message->data.data32[0] == m_ping) {
                    const Clock::time_point now = Clock::now();
                    std::lock_guard<std::mutex> lock(m_data);
                    const auto sent = m_sent.find(message->data.data32[1]);
                    if (sent != m_sent.end()) {
                        m_pings[sent->second].second = now;
                        m_sent.erase(sent);
                    }
                }
            }
            std::free(event);
        }
    }

    void run()
    {
        const auto interval = std::chrono::milliseconds(2);
        Clock::time_point next = Clock::now();
        uint32_t serial = 0;
        uint64_t last = 0;
        bool any = false;
        pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (m_running) {
            {
                std::lock_guard<std::mutex> lock(m_xcb);
                const Clock::time_point now = Clock::now();
                if (m_window) {
                    {
                        std::lock_guard<std::mutex> data(m_data);
                        m_sent[++serial] = m_pings.size();
                        m_pings.push_back({now, Clock::time_point()});
                    }
                    ping(serial);
                }
                const uint64_t hash = m_region.width > 0 ? grab() : 0;
                if (m_region.width > 0 && (!any || hash != last)) {
                    std::lock_guard<std::mutex> data(m_data);
                    m_changes.push_back({Clock::now(), hash});
                    last = hash;
                    any = true;
                }
                takeEvents();
            }
            next += interval;
            // Answers are taken the moment they come until the next ping is due.
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
                if (left <= 0)
                    break;
                if (poll(&fd, 1, int(left)) > 0) {
                    std::lock_guard<std::mutex> lock(m_xcb);
                    takeEvents();
                }
            }
            if (Clock::now() - next > interval * 10)
                next = Clock::now(); // the probe itself was held: no burst of pings to catch up
        }
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    xcb_atom_t m_protocols = 0, m_ping = 0, m_pid = 0, m_name = 0;
    bool m_ok = false;
    Region m_region{};
    std::atomic_bool m_running{false};
    std::thread m_thread;
    std::mutex m_xcb;  // one request and its reply at a time
    std::mutex m_data; // what the probe noted
    std::vector<std::pair<Clock::time_point, Clock::time_point>> m_pings; // sent, answered
    std::map<uint32_t, size_t> m_sent;                                     // unanswered serial -> ping
    std::vector<Change> m_changes;
    // What watchFor() looks for, and what it found.
    std::string m_wantedPid, m_wantedTitle;
    xcb_window_t m_found = 0;
    Clock::time_point m_mapped;
};
