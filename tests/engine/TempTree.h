#pragma once
// A temporary folder that tests fill with folders, files, links, FIFOs and sparse files, removed
// with everything in it when the fixture goes away.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

class TempTree {
public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "sorvane-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~TempTree() {
        // Give back every right first, so folders made unreadable by a test can be removed.
        std::string cmd = "chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
        (void)std::system(cmd.c_str());
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The folder itself, without a trailing "/".
    const std::string& root() const { return root_; }
    // root() + "/" + relative.
    std::string path(std::string_view relative) const { return root_ + "/" + std::string(relative); }

    // Makes the folder and its parents.
    std::string dir(std::string_view relative) {
        std::filesystem::create_directories(path(relative));
        return path(relative);
    }
    // Writes `content` (any bytes) to the file, making its parents.
    std::string file(std::string_view relative, std::string_view content = {}) {
        std::string p = path(relative);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out)
            throw std::runtime_error("cannot write " + p);
        return p;
    }
    // A symbolic link at `relative` pointing to `target` (taken as written).
    std::string link(std::string_view relative, std::string_view target) {
        std::string p = path(relative);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        if (::symlink(std::string(target).c_str(), p.c_str()) != 0)
            throw std::runtime_error("cannot link " + p);
        return p;
    }
    std::string fifo(std::string_view relative) {
        std::string p = path(relative);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        if (::mkfifo(p.c_str(), 0644) != 0)
            throw std::runtime_error("cannot make FIFO " + p);
        return p;
    }
    // A file of `size` bytes that holds only holes except `data` written at `offset`.
    std::string sparse(std::string_view relative, long long size, long long offset = 0,
                       std::string_view data = {}) {
        std::string p = file(relative);
        std::fstream out(p, std::ios::binary | std::ios::in | std::ios::out);
        if (!data.empty()) {
            out.seekp(offset);
            out.write(data.data(), static_cast<std::streamsize>(data.size()));
        }
        out.close();
        if (::truncate(p.c_str(), size) != 0)
            throw std::runtime_error("cannot size " + p);
        return p;
    }
    void chmod(std::string_view relative, mode_t mode) { ::chmod(path(relative).c_str(), mode); }

private:
    std::string root_;
};

// True when the process can read what mode 000 forbids (root), so denial cannot be tested.
inline bool RightsCannotBeDenied() { return ::geteuid() == 0; }
