// A managed exception that reached native code.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/hotfix/Value.h"

namespace hotfix {

class ManagedException : public std::runtime_error {
  public:
    // what() is "<type>: <message>" followed by the managed stack trace on the next lines.
    ManagedException(std::string typeName, std::string message, std::string stackTrace,
                     ObjectRef thrown = {});

    // Full managed type name, e.g. "System.InvalidOperationException".
    const std::string& TypeName() const { return typeName_; }
    const std::string& Message() const { return message_; }
    // The managed trace; frames carry "in <file>:<line>" when the assembly was loaded with symbols.
    const std::string& StackTrace() const { return stackTrace_; }
    // The exception object itself (while its domain lives), so that it can be rethrown into managed code.
    const ObjectRef& Exception() const { return exception_; }

  private:
    std::string typeName_;
    std::string message_;
    std::string stackTrace_;
    ObjectRef exception_;
};

// "<type>: <message>" and the managed stack trace on the next lines, read from a managed exception object.
// Runs managed code (the Message and StackTrace properties) on the calling thread.
std::string DescribeManagedException(MonoObject* exception);

// The managed object in a call's exception slot became a C++ exception: throws ManagedException.
[[noreturn]] void ThrowManagedException(MonoObject* exception,
                                        const std::shared_ptr<detail::HandleTable>& table);

// The errors below reach managed callers of internal calls as managed exceptions of their own kind, so that a
// game can catch them by kind: NotFoundError as System.MissingMemberException (TypeNotFoundError as
// System.TypeLoadException), TypeError as System.InvalidCastException (ArgumentError as
// System.ArgumentException, and so any other std::invalid_argument), AmbiguousMatchError as
// System.Reflection.AmbiguousMatchException, NullReferenceError as System.NullReferenceException,
// OutOfRangeError as System.ArgumentOutOfRangeException. Other
// native errors become System.InvalidOperationException; a ManagedException is rethrown as itself.

// Thrown when a domain is asked for a type, method or constructor it does not have (where that is an error).
class NotFoundError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A type that the domain has not loaded.
class TypeNotFoundError : public NotFoundError {
  public:
    using NotFoundError::NotFoundError;
};

// A name that matches several members where one was wanted.
class AmbiguousMatchError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Raised into managed code as System.NullReferenceException by internal calls (e.g. a destroyed engine
// object).
class NullReferenceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An index outside its range, raised into managed code as System.ArgumentOutOfRangeException (a plain
// std::out_of_range stays an InvalidOperationException there).
class OutOfRangeError : public std::out_of_range {
  public:
    using std::out_of_range::out_of_range;
};

// Thrown when an argument does not fit the managed parameter, or an object is not of the expected type.
class TypeError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// An argument list that the called method does not take (a value of the wrong type, or the wrong count).
class ArgumentError : public TypeError {
  public:
    using TypeError::TypeError;
};

}  // namespace hotfix
