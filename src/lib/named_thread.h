// Runs one body on a new thread with a name and a stack size of its own, and hands its
// outcome back to the waiting caller: the value, or the failure that ended the body.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "wendro/core/result.h"

namespace kestrow {

struct ThreadFailure {
  enum class Kind { NotStarted, Panicked } kind;
  std::string text;  // the system error, or the failure's message
};

namespace detail {

// Shared between the starter and the thread; its lifetime is its reference count.
template <class T>
struct ResultPacket {
  std::optional<T> value;
  std::optional<std::string> failure;
};

template <class T>
struct StartRecord {
  std::shared_ptr<ResultPacket<T>> packet;  // the thread's reference
  std::function<T()> body;
  std::string name;
};

template <class T>
void* thread_main(void* arg) {
  std::unique_ptr<StartRecord<T>> start(static_cast<StartRecord<T>*>(arg));
  // The kernel keeps the first 15 bytes of a thread's name.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  auto packet = std::move(start->packet);
  try {
    packet->value.emplace(start->body());
  } catch (const std::bad_alloc& e) {
    // Exhausted memory ends the process, never the thread alone (operator new itself ends
    // it with the size; this covers allocations that report failure by throwing).
    std::cerr << "memory allocation failed: " << e.what() << std::endl;
    std::abort();
  } catch (const std::exception& e) {
    std::cerr << "thread '" << start->name << "' panicked:\n" << e.what() << "\n";
    packet->failure = e.what();
  } catch (...) {
    std::cerr << "thread '" << start->name << "' panicked:\nan unknown failure\n";
    packet->failure = "an unknown failure";
  }
  return nullptr;  // releases the thread's reference to the packet
}

}  // namespace detail

template <class T>
wendro::Result<T, ThreadFailure> run_on_named_thread(std::string name, std::size_t stack_size,
                                                     std::function<T()> body) {
  auto packet = std::make_shared<detail::ResultPacket<T>>();
  auto* start = new detail::StartRecord<T>{packet, std::move(body), std::move(name)};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (err == 0) err = pthread_create(&thread, &attr, &detail::thread_main<T>, start);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    delete start;
    return ThreadFailure{
        ThreadFailure::Kind::NotStarted,
        std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"};
  }
  pthread_join(thread, nullptr);
  if (packet->failure) return ThreadFailure{ThreadFailure::Kind::Panicked, *packet->failure};
  return std::move(*packet->value);
}

}  // namespace kestrow
