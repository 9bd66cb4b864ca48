// Wires the program's parts to the shell: configuration, the set-up step (the
// store and its backups), the command handler and the request handler.
#include "main/app.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "backup/backups.h"
#include "main/assets.h"
#include "main/commands.h"
#include "main/instance.h"
#include "main/picture_commands.h"
#include "main/services.h"
#include "main/window_icon.h"
#include "store/store.h"
#include "texts/texts.h"

namespace app {
namespace {

// The one Services of the process, registered by whichever of the claim and
// the set-up step comes to it first.
Services& servicesOf(shell::App& self) {
  if (!self.state.get<Services>()) self.state.manage(std::make_unique<Services>());
  return *self.state.get<Services>();
}

std::string folderOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// Where an unsaved copy goes when the backup folder cannot take it: a folder
// named after the application in each spare folder the platform reports.
std::vector<std::string> spareFolders(std::string_view identifier) {
  std::vector<std::string> folders;
  for (const std::string& dir : shell::spareDirs()) {
    std::string folder = dir + (dir.back() == '/' ? "" : "/") + std::string(identifier) + "-unsaved";
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  return folders;
}

void sayOnStderr(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// What became of an unsaved copy, on standard error when it did not go among
// the backups: nobody may see the window again to be told.
void reportUnsavedCopy(Services& services, const std::string& backupFolder,
                       const util::Result<backup::Entry>& copy) {
  services.wordsLost = !copy.ok();
  if (!copy.ok()) {
    sayOnStderr(texts::fill(texts::kUnsavedNowhere, {kAppName, copy.error()}));
  } else if (!copy.value().folder.empty()) {
    sayOnStderr(texts::fill(texts::kUnsavedElsewhere,
                            {kAppName, backupFolder, copy.value().folder + "/" + copy.value().name}));
  }
}

}  // namespace

shell::App makeApp() {
  // The notebook passes through the host in buffers of its whole size (the
  // start's answer, a backup's copy, a save's body): each is mapped for
  // itself and goes back to the system when freed, rather than staying in a
  // heap grown to serve it. The text a save made, and the room for the next,
  // are kept between saves (store_commands.cpp), so saves map nothing anew.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  shell::App a;
  // The store the origin shows pictures from, once the set-up step opened it.
  auto pictureStore = std::make_shared<store::StoreState*>(nullptr);
  a.config.name = kAppName;
  a.config.version = kVersion;
  a.config.identifier = kIdentifier;
  a.config.scheme = "ideaweave";
  a.config.host = "app";
  a.config.window = {"main", kWindowTitle, 1200, 800, true, kWindowIcon16, 16};
  // Named by the data folder as the system finds it, as the lock is: a start
  // through a symbolic link finds the instance that went by the link's target.
  if (auto folder = store::dataFolder(shell::userDataDir(), kIdentifier); folder.ok()) {
    a.config.instanceName = instanceName(kIdentifier, resolvedFolder(folder.value()));
  }

  // The lock on the notebook: a second process on it would overwrite the
  // first's saves. A folder that cannot be named is the set-up step's to report.
  a.claim = [](shell::App& self) -> util::Status {
    auto folder = store::dataFolder(shell::userDataDir(), self.config.identifier);
    if (!folder.ok()) return util::success();
    auto lock = store::lockNotebook(resolvedFolder(folder.value()));
    if (!lock.ok()) return util::Error{lock.error()};
    servicesOf(self).lock = std::move(lock).value();
    return util::success();
  };

  a.setup = [pictureStore](shell::App& self) -> util::Status {
    auto opened = store::setup(shell::userDataDir(), self.config.identifier);
    if (!opened.ok()) return util::Error{opened.error()};
    Services& services = servicesOf(self);
    services.store = std::move(opened).value();
    store::StoreState* state = services.store.get();
    *pictureStore = state;
    services.kept = std::make_unique<Kept>(
        *state, self.background, [](const std::string& key, const std::string& error) {
          sayOnStderr(texts::fill(texts::kKeepFailed, {kAppName, key, error}));
        });

    backup::Backups::Hooks hooks;
    hooks.readNotebook = [state] { return store::get(*state, kNotebookKey); };
    hooks.post = self.post;
    hooks.storeSize = [path = state->path()]() -> std::uint64_t {
      struct stat st;
      return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    };
    hooks.elsewhere = spareFolders(self.config.identifier);
    const std::vector<std::string> elsewhere = hooks.elsewhere;
    const std::string folder = folderOf(state->path()) + "/" + std::string(backup::kFolder);
    hooks.written = [&self, folder](const std::optional<std::string>& problem) {
      if (!self.tell) return;
      self.tell("backups", {{"folder", folder}, {"problem", problem ? nlohmann::json(*problem) : nlohmann::json()}});
    };
    // Unsaved copies an earlier run could only write elsewhere come among the
    // backups first, where the page finds them: before the backups start,
    // whose first task tidies the folder of files half written.
    for (const backup::Found& found : backup::gather(folder, elsewhere)) {
      sayOnStderr(found.moved.ok()
                      ? texts::fill(texts::kUnsavedFound,
                                    {kAppName, found.path, folder + "/" + found.moved.value().name})
                      : texts::fill(texts::kUnsavedFoundStays, {kAppName, found.path, found.moved.error()}));
    }
    services.backups = std::make_unique<backup::Backups>(folder, std::move(hooks));
    services.aside = std::make_unique<util::TaskQueue>();
    // The notebook as this start found it, read on the bridge's thread before
    // any call of the page can write, so that a large one does not hold up the
    // window, exactly as stored (also a value that is not valid text). A
    // failed read is the page's to report; there is nothing to copy then.
    backup::Backups* backups = services.backups.get();
    self.background([state, backups] {
      if (auto stored = store::getBytes(*state, kNotebookKey); stored.ok() && stored.value()) {
        backups->keep(backup::Kind::start, std::move(*stored.value()));
      }
    });
    // Pictures left unused for the grace period go, a while after the start:
    // looking for their names reads every value and backup, which the start
    // of a large notebook must not wait for.
    services.aside->pushAt(util::TaskQueue::Clock::now() + kPictureCollectionDelay, [state, folder] {
      const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
      if (auto removed = collectPictures(*state, folder, now); !removed.ok()) {
        sayOnStderr(texts::fill(texts::kPicturesNotCollected, {kAppName, removed.error()}));
      }
    });
    return util::success();
  };
  a.commands = [](shell::App& self, const std::string& command, const nlohmann::json& args,
                  shell::ReplyTo reply) {
    // Registered by the set-up step, which runs before any command.
    Services& services = *self.state.get<Services>();
    Context context{*services.store, services.backups.get(), self.background};
    context.saved = &services.saved;
    context.reading = &services.reading;
    context.chosenFiles = self.chosenFiles.get();
    if (services.aside) {
      util::TaskQueue* aside = services.aside.get();
      context.aside = [aside](std::function<void()> task) { aside->push(std::move(task)); };
      // Told on the main thread; after the window has gone nobody hears it.
      context.tell = [post = self.post, &self](const std::string& name, nlohmann::json detail) {
        post([&self, name, detail = std::move(detail)] {
          if (self.tell) self.tell(name, detail);
        });
      };
    }
    const std::string folder = services.backups->folder();
    context.unsaved = [&services, folder](const std::optional<util::Result<backup::Entry>>& copy) {
      if (copy) reportUnsavedCopy(services, folder, *copy);
      else services.wordsLost = false;
    };
    handleCommand(context, command, args, reply);
  };
  a.exitStatus = [](shell::App& self) {
    const Services* services = self.state.get<Services>();
    return services && services->wordsLost ? kExitWordsLost : 0;
  };
  // Nothing is kept before the set-up step has read it, or when it failed.
  a.recall = [](shell::App& self, std::string_view name) -> std::optional<std::string> {
    const Services* services = self.state.get<Services>();
    if (!services || !services->kept) return std::nullopt;
    return services->kept->recall(name);
  };
  a.keep = [](shell::App& self, std::string_view name, std::string value) {
    Services* services = self.state.get<Services>();
    if (services && services->kept) services->kept->keep(name, std::move(value));
  };
  a.requests = [origin = a.origin(), pictureStore](std::string_view path) {
    if (*pictureStore && path.substr(0, kPicturePath.size()) == kPicturePath) {
      return servePicture(**pictureStore, path);
    }
    return serveDocument(origin);
  };
  return a;
}

}  // namespace app
