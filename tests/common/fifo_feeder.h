#pragma once
// A FIFO in place of a file that the program reads. A reader that opens it blocking would wait for
// ever; the feeder keeps offering it a writer that hands over `content`, so such a reader ends and
// takes the content, and a test can tell it apart by its result instead of by hanging.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace sk::test {

class FifoFeeder {
public:
  FifoFeeder(std::filesystem::path path, std::string content)
      : path_(std::move(path)), content_(std::move(content)) {
    std::filesystem::remove(path_);
    made_ = ::mkfifo(path_.c_str(), 0644) == 0;
    // A reader that refused the FIFO may be gone before our write: no SIGPIPE for that.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous_);
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        // Succeeds only while a reader has the FIFO open, blocked or not.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          [[maybe_unused]] const ssize_t written = ::write(fd, content_.data(), content_.size());
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  FifoFeeder(const FifoFeeder &) = delete;
  FifoFeeder &operator=(const FifoFeeder &) = delete;
  ~FifoFeeder() {
    stop_.store(true);
    thread_.join();
    ::sigaction(SIGPIPE, &previous_, nullptr);
    std::filesystem::remove(path_);
  }

  bool Made() const { return made_; }

private:
  std::filesystem::path path_;
  std::string content_;
  bool made_ = false;
  struct sigaction previous_ {};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

} // namespace sk::test
