#include "cli/console_interaction.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace orvane::cli {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A stream over a file written without stdio, so that its buffer starts out empty.
File fileHolding(const std::string& text) {
    char name[] = "/tmp/orvane-console-XXXXXX";
    const int fd = mkstemp(name);
    unlink(name);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    lseek(fd, 0, SEEK_SET);
    return File(fdopen(fd, "r"), &std::fclose);
}

TEST(ConsoleInteraction, ThePinLeavesNoCopyInAStdioBufferAndTheNextLineStays) {
    const File in = fileHolding("pin-1234\nnext line\n");
    const File err(std::tmpfile(), &std::fclose);
    ConsoleInteraction ui({ConsoleInteraction::Answer::no, true, std::nullopt}, in.get(),
                          err.get());
    const auto pin = ui.askPin({});
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->view(), "pin-1234");
    // stdio never read ahead: its buffer holds no copy of the PIN to outlive the login.
    EXPECT_EQ(in->_IO_buf_base, nullptr);
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, in.get()), nullptr);
    EXPECT_STREQ(line, "next line\n");
}

} // namespace
} // namespace orvane::cli
