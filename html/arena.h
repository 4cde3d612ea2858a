#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

// The memory a document's tree lives in: blocks handed out one after the
// other and freed all together with the arena. It counts what it hands out
// and refuses (Error) past its budget, so that a hostile page fails its parse
// instead of the machine.
namespace html {

class Arena {
 public:
  explicit Arena(std::size_t budget);
  Arena(Arena&& other) noexcept = default;
  Arena& operator=(Arena&& other) noexcept = default;
  ~Arena() = default;

  // `size` bytes aligned for any object of the tree (none needs more than a
  // pointer's alignment); throws Error past the budget.
  void* allocate(std::size_t size);

  template <typename T>
  T* make() {
    return new (allocate(sizeof(T))) T{};
  }

  template <typename T>
  T* make_array(std::size_t count) {
    T* array = static_cast<T*>(allocate(sizeof(T) * count));
    for (std::size_t i = 0; i < count; ++i) {
      new (array + i) T{};
    }
    return array;
  }

  // A copy of `text` that lives as long as the arena.
  std::string_view copy(std::string_view text);

  // Bytes handed out so far.
  std::size_t used() const { return used_; }
  std::size_t budget() const { return budget_; }

 private:
  struct Free {
    void operator()(std::byte* block) const;
  };
  std::vector<std::unique_ptr<std::byte, Free>> blocks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t used_ = 0;
  std::size_t budget_;
};

}  // namespace html
