#pragma once

#include <new>

namespace orvane::softtoken {

// An object made on first use and never destroyed: a host may return from main while its
// threads are still inside a call, and nothing those calls use may go away under them.
template <typename T> class Lasting {
public:
    Lasting() { ::new (static_cast<void*>(storage_)) T(); }
    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

} // namespace orvane::softtoken
