// The one error type of the program: a message for the player (or the log)
// and, when a stage wrapped a lower error, that error as its cause.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>

// [[nodiscard]]: an error is handled or passed on; one dropped on purpose is
// cast to void with the reason on that line.
class [[nodiscard]] Error {
 public:
  Error() = default;  // no error

  static Error make(std::string message);
  // message already holds the cause's text where the wrapping format put it.
  static Error wrap(std::string message, Error cause);

  explicit operator bool() const { return data_ != nullptr; }
  // Empty for "no error".
  const std::string& text() const;
  // The wrapped lower error, or no error.
  Error cause() const;

 private:
  struct Data {
    std::string message;
    std::shared_ptr<const Data> cause;
  };
  explicit Error(std::shared_ptr<const Data> d) : data_(std::move(d)) {}
  std::shared_ptr<const Data> data_;
};

// A value together with the error that may have prevented it.
template <typename T>
struct [[nodiscard]] Result {
  T value{};
  Error err;
  bool ok() const { return !err; }
};

// errorf("Недопустимое имя файла мода: {}", name)
template <typename... Args>
Error errorf(fmt::format_string<Args...> f, Args&&... args) {
  return Error::make(fmt::format(f, std::forward<Args>(args)...));
}

// wrapf(err, "Не скачался NeoForge: {}") puts err's text at {} and keeps err
// as the cause. Extra arguments fill placeholders before the last one:
// wrapf(err, "Не скачался мод {}: {}", file).
template <typename... Args>
Error wrapf(Error cause, fmt::format_string<Args..., const std::string&> f, Args&&... args) {
  std::string text = fmt::format(f, std::forward<Args>(args)..., cause.text());
  return Error::wrap(std::move(text), std::move(cause));
}

// errno as an error, with the path it concerns: "open /x/y: Permission denied".
Error errnoError(const std::string& op, const std::string& path, int err);
