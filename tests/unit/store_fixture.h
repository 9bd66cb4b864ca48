// Tests with a store of their own in a temporary data folder, and those that
// run the notebook's commands on it with what the host keeps between them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "main/commands.h"
#include "store/store.h"
#include "temp_dir.h"

class WithStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::setup(dir.path(), "io.lumora.Test");
    ASSERT_TRUE(opened.ok()) << opened.error();
    state = std::move(opened).value();
  }

  TempDir dir;
  std::unique_ptr<store::StoreState> state;
};

class WithNotebookCommands : public WithStore {
 protected:
  // Runs a command as the host does, with the text the last save stored and
  // the read under way.
  shell::Reply run(const std::string& command, const nlohmann::json& args) {
    app::Context context{*state};
    context.saved = &saved;
    context.reading = &reading;
    shell::Reply reply = shell::Reply::reject("no answer");
    app::handleCommand(context, command, args, [&](shell::Reply r) { reply = std::move(r); });
    return reply;
  }
  // The notebook as stored, or "<none>".
  std::string stored() {
    auto got = store::get(*state, app::kNotebookKey);
    return got.ok() && got.value() ? *got.value() : "<none>";
  }

  app::SavedNotebook saved;
  app::NotebookRead reading;
};
