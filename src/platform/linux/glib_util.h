// Small GLib helpers shared by the Linux implementations and the GTK backend: owned GObject
// references (or references of a type with its own unref function), owned strings and the
// text of a GError.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <string>
#include <utility>

namespace ornel::platform::glib {

// One owned reference to a GObject (or a type with its own unref function).
template <class T, auto Unref = &g_object_unref>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : m_p(p) {}  // takes over the reference
  Ref(Ref&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      reset();
      m_p = std::exchange(o.m_p, nullptr);
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }

  void reset() {
    if (m_p != nullptr) Unref(m_p);
    m_p = nullptr;
  }
  // Hands the reference to a caller that takes it over.
  [[nodiscard]] T* release() { return std::exchange(m_p, nullptr); }
  T* get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

// A new reference to a GObject that someone else owns.
template <class T>
Ref<T> add_ref(T* p) {
  return Ref<T>(p != nullptr ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

// An owned string that GLib allocated, freed with g_free.
class String {
 public:
  String() = default;
  explicit String(gchar* p) : m_p(p) {}  // takes over the string
  String(String&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  String& operator=(String&& o) noexcept {
    if (this != &o) {
      g_free(m_p);
      m_p = std::exchange(o.m_p, nullptr);
    }
    return *this;
  }
  String(const String&) = delete;
  String& operator=(const String&) = delete;
  ~String() { g_free(m_p); }

  const gchar* get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // The text; empty for no string.
  std::string str() const { return m_p != nullptr ? std::string(m_p) : std::string(); }

 private:
  gchar* m_p = nullptr;
};

// An owned GError, freed at the end of the scope.
class Error {
 public:
  Error() = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() {
    if (m_error != nullptr) g_error_free(m_error);
  }
  GError** out() { return &m_error; }
  const GError* get() const { return m_error; }

 private:
  GError* m_error = nullptr;
};

// The error's message followed by its domain and code in parentheses.
inline std::string error_text(const GError* error) {
  if (error == nullptr) return "no error detail";
  std::string text = error->message != nullptr ? error->message : "";
  text += " (";
  text += g_quark_to_string(error->domain);
  text += ' ';
  text += std::to_string(error->code);
  text += ')';
  return text;
}

inline std::string error_text(const Error& error) { return error_text(error.get()); }

}  // namespace ornel::platform::glib
