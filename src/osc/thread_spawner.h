#pragma once
#include <functional>
#include <string>
#include <thread>

namespace ksrn {

// How the OSC engine starts its threads: spawn_named in the program; tests pass one that fails (throws
// std::system_error as std::thread does) to see the start-failure texts.
using ThreadSpawner = std::function<std::thread(std::string name, std::function<void()> body)>;

}  // namespace ksrn
