#pragma once
// Test applications whose end of process throws the code instead of ending the test program.

#include "Foundation/Log.h"

#include <gtest/gtest.h>

namespace testing_support {

// Thrown with the code the process would end with.
struct EndedProcess {
    int code;
};

// An end the test expects: the code is thrown for the test to catch.
template <class App>
class EndsByThrowing : public App {
public:
    using App::App;

protected:
    [[noreturn]] void EndProcess(int code) override { throw EndedProcess{code}; }
};

// An end the test does not expect: a failure showing the log, then the code is thrown.
template <class App>
class EndIsAFailure : public App {
public:
    using App::App;

protected:
    [[noreturn]] void EndProcess(int code) override
    {
        ADD_FAILURE() << "the process would end with " << code << "; log:\n" << g_Log.GetText();
        throw EndedProcess{code};
    }
};

}  // namespace testing_support
