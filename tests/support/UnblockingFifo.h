#pragma once

#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// A named pipe for code that must never wait on one. A reader that opens it
// waits for a writer; after a while a writer comes, opens and closes, and
// the reader sees an empty end: the test fails on what it asserts instead
// of hanging. Whether a reader had to be let go is told by wasWaitedOn().
class UnblockingFifo
{
public:
    explicit UnblockingFifo(const QString &path,
                            std::chrono::milliseconds patience = std::chrono::seconds(2))
        : m_path(QFile::encodeName(path)), m_created(::mkfifo(m_path.constData(), 0600) == 0),
          m_thread([this, patience] {
              std::unique_lock lock(m_mutex);
              if (m_ended.wait_for(lock, patience, [this] { return m_done; }))
                  return;
              // Let every waiting reader go, until the test is done.
              while (!m_ended.wait_for(lock, std::chrono::milliseconds(50),
                                       [this] { return m_done; })) {
                  const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      m_waitedOn = true;
                      ::close(fd);
                  }
              }
          })
    {}
    ~UnblockingFifo()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }
    UnblockingFifo(const UnblockingFifo &) = delete;
    UnblockingFifo &operator=(const UnblockingFifo &) = delete;

    bool created() const { return m_created; }
    bool wasWaitedOn() const { return m_waitedOn; }

private:
    QByteArray m_path;
    bool m_created;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::atomic<bool> m_waitedOn = false;
    std::thread m_thread;
};
