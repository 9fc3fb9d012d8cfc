#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace ksrn {

// Linux keeps 15 bytes of a thread name. A name ending in "-<digits>" (a port) keeps its digits whole and
// loses bytes from the prefix instead: "web-remote-47401" becomes "web-remot-47401".
std::string fit_thread_name(std::string_view name);

// Names the calling thread (cut as above).
void set_thread_name(std::string_view name);

// Starts a named, detached-or-joinable std::thread; every thread of the program starts through here.
std::thread spawn_named(std::string name, std::function<void()> body);

}  // namespace ksrn
