// proc.cpp — fork/exec with environment edits and file redirections, for the tests.
#include "proc.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

pid_t start(const strings& argv, const strings& env, const std::string& out,
            const std::string& err) {
  // The parent returns at once with the child's pid, or -1 if fork failed. The child never
  // returns: it ends in execv or _exit.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const std::string& e : env) {
    const size_t eq = e.find('=');
    if (eq == std::string::npos)
      unsetenv(e.c_str());
    else
      setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
  }
  auto redirect = [](const std::string& path, int fd) {
    const int f =
        open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // If the file cannot be opened, the child keeps the descriptor it inherited.
    if (f >= 0) dup2(f, fd), close(f);
  };
  redirect(out, STDOUT_FILENO);
  redirect(err, STDERR_FILENO);
  // A test may itself run as a background job that ignores SIGINT; the child must not.
  signal(SIGINT, SIG_DFL);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from the
  // parent, whose pending output would otherwise be written twice.
  _exit(127);
}

int finish(pid_t pid, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  // With WNOHANG, 0 means the child is still running, so this polls every 5 ms until it ends or
  // time is up.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this wait is short, and it reaps the child so that no zombie
      // stays behind.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by SIGSEGV (11) gives 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string scratch_dir(const std::string& name) {
  // The pid keeps test processes running at once apart. Within one process, asking for the same
  // name again wipes the earlier directory.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("palune-test-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

ran run(const strings& argv, const strings& env, double seconds) {
  const std::string dir = scratch_dir("run");
  const pid_t pid = start(argv, env, dir + "/out", dir + "/err");
  // Braces evaluate left to right, so finish() has waited for the child before its files are read.
  ran r{finish(pid, seconds), slurp(dir + "/out"), slurp(dir + "/err")};
  std::filesystem::remove_all(dir);
  return r;
}

strings split(const std::string& text, char sep) {
  strings out;
  for (size_t at = 0; at < text.size();) {
    // Without a further separator, find gives npos and min cuts it to the end. "a,,b," gives "a",
    // "" and "b"; empty text gives no pieces.
    const size_t end = std::min(text.find(sep, at), text.size());
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

scratch::~scratch() {
  std::filesystem::remove_all(path);
}

std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  for (const std::string& dir : split(path ? path : "", ':'))
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return "";
}

strings as_user(uid_t uid, const strings& env, const strings& argv) {
  strings a = {"/usr/bin/setpriv",
               "--reuid=" + std::to_string(uid),
               "--regid=" + std::to_string(uid),
               "--init-groups",
               "env",
               "-i"};
  // Entries here must be NAME=value: env would take a bare NAME for the command to run.
  a.insert(a.end(), env.begin(), env.end());
  a.insert(a.end(), argv.begin(), argv.end());
  return a;
}

const passwd* user_made(const char* name) {
  // O_CLOEXEC keeps useradd from inheriting the descriptor, and the lock with it.
  const int lock = open("/tmp/palune-users.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return nullptr;
  const passwd* pw = nullptr;
  if (flock(lock, LOCK_EX) == 0) {
    if (!getpwnam(name)) run({"/usr/sbin/useradd", "-m", name});
    // Looked up again whatever useradd returned, so a failed creation shows as null. The entry
    // lies in the C library's static storage, which a later lookup may overwrite.
    pw = getpwnam(name);
  }
  close(lock);  // and with it the lock
  return pw;
}
