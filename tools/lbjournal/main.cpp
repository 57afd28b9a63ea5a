// lbjournal: sums dispense journals per grade, per job number, per operator and per day.
//
//   lbjournal [--csv] [--from YYYY-MM-DD] [--to YYYY-MM-DD] JOURNAL...
//
// A damaged line is reported with its file and line and skipped; on a terminal a
// progress line shows how far the reading has come.

#include "tools/lbjournal/summary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const usage =
    "Usage: lbjournal [--csv] [--from YYYY-MM-DD] [--to YYYY-MM-DD] JOURNAL...\n"
    "Sums the dispense journals (Journal-YYYY-MM.csv) per grade, per job number (prompt 1),\n"
    "per operator and per day, as a table or, with --csv, as CSV.\n"
    "  --from DAY   first day summed (local date of the dispense)\n"
    "  --to DAY     last day summed\n"
    "  --csv        CSV lines: Group,Key,Dispenses,Quantity,Units\n"
    "Damaged lines are reported on standard error with file and line, and skipped.\n"
    "Records the client marked unreadable are counted but not summed.\n";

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
        if (size_ > 0) {
            void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED) {
                mapped_ = static_cast<const char*>(mapped);
                ::madvise(mapped, size_, MADV_SEQUENTIAL);
            } else {
                copy_.resize(size_);
                std::size_t done = 0;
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
    std::string_view bytes() const { return mapped_ ? std::string_view(mapped_, size_) : std::string_view(copy_); }

private:
    const char* mapped_ = nullptr;
    std::size_t size_ = 0;
    std::string copy_;
    std::string error_;
};

}  // namespace

int main(int argc, char** argv)
{
    bool csv = false;
    lbjournal::DayRange range;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--csv") {
            csv = true;
        } else if (arg == "--from" || arg == "--to") {
            if (i + 1 >= argc || !lbjournal::isDay(argv[i + 1])) {
                std::fprintf(stderr, "lbjournal: %s wants a day as YYYY-MM-DD\n", arg.c_str());
                return 2;
            }
            (arg == "--from" ? range.from : range.to) = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "lbjournal: unknown option %s\n%s", arg.c_str(), usage);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }

    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    lbjournal::Summary summary(range);
    int failed = 0;
    for (const std::string& file : files) {
        const FileBytes bytes(file);
        if (!bytes.error().empty()) {
            std::fprintf(stderr, "lbjournal: cannot read %s: %s\n", file.c_str(), bytes.error().c_str());
            ++failed;
            continue;
        }
        const std::size_t total = bytes.bytes().size();
        std::function<void(std::size_t)> progress;
        if (terminal)
            progress = [&](std::size_t done) {
                std::fprintf(stderr, "\r%s: %3d%%", file.c_str(), total ? static_cast<int>(done * 100 / total) : 100);
                std::fflush(stderr);
            };
        const std::size_t before = summary.damaged().size();
        summary.add(bytes.bytes(), file, progress);
        if (terminal)
            std::fputs("\r\033[K", stderr);
        for (std::size_t d = before; d < summary.damaged().size(); ++d) {
            const lbjournal::Damaged& damaged = summary.damaged()[d];
            std::fprintf(stderr, "%s:%lld: damaged line skipped: %s\n", damaged.file.c_str(), damaged.line, damaged.reason.c_str());
        }
    }
    if (summary.unreadable() > 0)
        std::fprintf(stderr, "lbjournal: %lld records the client could not read are not summed\n", summary.unreadable());
    const std::string out = csv ? lbjournal::formatCsv(summary) : lbjournal::formatTable(summary);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return failed ? 1 : 0;
}
