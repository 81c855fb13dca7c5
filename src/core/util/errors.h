#pragma once
// The failures of the engine and the store. Each carries its message; its text form starts
// with the type's name ("ArgumentError: ...") so a log line tells what failed.
#include <QString>
#include <exception>
#include <stdexcept>
#include <string>

namespace zelvar {

class ZelvarError : public std::runtime_error {
public:
    ZelvarError(const char* typeName, const QString& message)
        : std::runtime_error(message.toStdString()), _typeName(typeName), _message(message) {}
    const QString& message() const { return _message; }
    const char* typeName() const { return _typeName; }
    virtual QString toString() const { return QString::fromLatin1(_typeName) + QStringLiteral(": ") + _message; }

private:
    const char* _typeName;
    QString _message;
};

// A value handed to an operation breaks its rules (a record invariant, a bad argument).
class ArgumentError : public ZelvarError {
public:
    explicit ArgumentError(const QString& message) : ZelvarError("ArgumentError", message) {}
};

// An operation is not allowed in the current state (completing a completed record).
class StateError : public ZelvarError {
public:
    explicit StateError(const QString& message) : ZelvarError("StateError", message) {}
};

// A value read from outside has the wrong shape (a JSON key missing or of the wrong kind).
class TypeError : public ZelvarError {
public:
    explicit TypeError(const QString& message) : ZelvarError("TypeError", message) {}
};

// A failure of an operation with nothing more specific to say ("战线不存在").
class GeneralException : public ZelvarError {
public:
    explicit GeneralException(const QString& message) : ZelvarError("Exception", message) {}
};

// Text that should hold a date, a number or an encoding does not.
class FormatError : public ZelvarError {
public:
    explicit FormatError(const QString& message) : ZelvarError("FormatException", message) {}
};

// The text form of a failure, the one used for log lines and messages alike: a project
// error's own text form ("ArgumentError: ..."), else the standard message.
inline QString failureText(const std::exception& e) {
    if (const auto* z = dynamic_cast<const ZelvarError*>(&e)) return z->toString();
    return QString::fromUtf8(e.what());
}

inline QString failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return failureText(e);
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

// Where a failure was caught, for the line that follows its text in the log (C++ keeps no
// stack trace of the throw).
inline QString failureTrace(const char* where) {
    return QStringLiteral("#0 ") + QLatin1String(where);
}

// A failure's text, a line break and where it was caught: how a caught failure is logged.
inline QString failureText(const std::exception& e, const char* where) {
    return failureText(e) + QLatin1Char('\n') + failureTrace(where);
}

}  // namespace zelvar
