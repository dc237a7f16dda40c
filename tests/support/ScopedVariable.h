// ScopedVariable: an environment variable saved when made, optionally set or
// unset for the test, and put back as it was when the test ends.
#ifndef LUMORA_TEST_SCOPED_VARIABLE_H
#define LUMORA_TEST_SCOPED_VARIABLE_H

#include <cstdlib>
#include <optional>
#include <string>

class ScopedVariable {
public:
    // Saves the variable only; the test may change it.
    explicit ScopedVariable(const char* name) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
    }
    // Saves it and sets it to `value`, or unsets it for nothing.
    ScopedVariable(const char* name, const std::optional<std::string>& value)
        : ScopedVariable(name) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

#endif
