#pragma once
// RAII owners for GLib objects, so platform code never calls unref by hand.

#include <glib-object.h>

#include <memory>

namespace velmora::shell {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error != nullptr) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeChars {
  void operator()(char* text) const { g_free(text); }
};
using GCharsPtr = std::unique_ptr<char, GFreeChars>;

}  // namespace velmora::shell
