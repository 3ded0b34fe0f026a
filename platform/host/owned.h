// An owning pointer to an object of a C library, given back with that library's
// own function (destroy, unref, release) when it goes out of scope.
#pragma once

#include <memory>

namespace platform {

template <auto Free>
struct FreedBy {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};

template <class T, auto Free>
using Owned = std::unique_ptr<T, FreedBy<Free>>;

}  // namespace platform
