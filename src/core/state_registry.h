// One instance of each managed state, looked up by its type.
#pragma once

#include <map>
#include <memory>
#include <typeindex>
#include <vector>

namespace ornel {

class StateRegistry {
 public:
  // Registers `state` under T. A second registration of the same type is refused (false),
  // so there is never more than one instance of a state.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    const std::type_index key(typeid(T));
    if (m_states.contains(key)) return false;
    m_order.push_back(key);
    m_states.emplace(key, std::shared_ptr<void>(std::move(state)));
    return true;
  }

  // The state registered under T, or nullptr when none was.
  template <class T>
  T* find() const {
    const auto it = m_states.find(std::type_index(typeid(T)));
    return it == m_states.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  template <class T>
  std::shared_ptr<T> shared() const {
    const auto it = m_states.find(std::type_index(typeid(T)));
    return it == m_states.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // Types in the order of registration.
  const std::vector<std::type_index>& order() const { return m_order; }

 private:
  std::map<std::type_index, std::shared_ptr<void>> m_states;
  std::vector<std::type_index> m_order;
};

}  // namespace ornel
