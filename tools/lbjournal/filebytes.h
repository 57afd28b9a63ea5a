/*
 * Gives read-only access to a whole file's bytes through one object. The constructor opens the
 * file and maps it privately, falling back to reading it into an owned string when mapping fails.
 * bytes() then views whichever of the two holds the data. Any failure leaves a message in error(),
 * and callers check it before using bytes(). Copying is deleted because the destructor unmaps the
 * region.
 */
#pragma once

// A file's bytes for the report tool: mapped into memory, or read in where mapping fails.

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lbjournal {

// The whole file mapped into memory (read in, where mapping fails).
class FileBytes {
public:
    explicit FileBytes(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error_ = std::strerror(errno);
            return;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            error_ = std::strerror(errno);
            ::close(fd);
            return;
        }
        size_ = static_cast<std::size_t>(st.st_size);
        // An empty file is never mapped, since mmap refuses a length of 0, so bytes() then views
        // the empty copy_.
        if (size_ > 0) {
            void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED) {
                mapped_ = static_cast<const char*>(mapped);
                ::madvise(mapped, size_, MADV_SEQUENTIAL);
            } else {
                copy_.resize(size_);
                std::size_t done = 0;
                // read may return fewer bytes than asked for, hence the loop. A 0 before size_ is
                // reached means the file became shorter after fstat.
                while (done < size_) {
                    const ssize_t n = ::read(fd, copy_.data() + done, size_ - done);
                    if (n <= 0) {
                        error_ = n < 0 ? std::strerror(errno) : "the file ended early";
                        break;
                    }
                    done += static_cast<std::size_t>(n);
                }
            }
        }
        ::close(fd);
    }
    ~FileBytes()
    {
        if (mapped_)
            ::munmap(const_cast<char*>(mapped_), size_);
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    const std::string& error() const { return error_; }
    // The view stays valid only as long as this object lives.
    std::string_view bytes() const { return mapped_ ? std::string_view(mapped_, size_) : std::string_view(copy_); }

private:
    const char* mapped_ = nullptr;
    std::size_t size_ = 0;
    std::string copy_;
    std::string error_;
};

}  // namespace lbjournal
