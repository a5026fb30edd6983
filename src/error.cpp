/*
 * An Error is a pointer to an immutable record, null for no error, so copies share the record and
 * its chain of causes.
 */
#include "error.h"

#include <cstring>

Error Error::make(std::string message) {
  return Error(std::make_shared<const Data>(Data{std::move(message), nullptr}));
}

Error Error::wrap(std::string message, Error cause) {
  return Error(std::make_shared<const Data>(Data{std::move(message), cause.data_}));
}

const std::string& Error::text() const {
  // Static, so the returned reference outlives the call.
  static const std::string empty;
  return data_ ? data_->message : empty;
}

Error Error::cause() const {
  return data_ ? Error(data_->cause) : Error();
}

Error errnoError(const std::string& op, const std::string& path, int err) {
  return Error::make(op + " " + path + ": " + std::strerror(err));
}
