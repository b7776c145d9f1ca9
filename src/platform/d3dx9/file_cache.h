// What a loader made of a file, by resolved path: a level that names one file
// for many objects reads and decodes it once, and every object still gets
// Direct3D objects of its own from it. An entry holds while the file keeps
// its size and modification time; the least recently used go first past a
// count and a byte budget. Safe to share between threads.
#pragma once

#include "platform/formats/file_bytes.h"

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace d3dx {

template <class T>
class FileCache {
public:
    FileCache(std::size_t maxEntries, std::size_t maxBytes) : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

    std::shared_ptr<const T> Find(const std::string& path, const formats::FileStamp& stamp) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->path == path) {
                if (!(it->stamp == stamp)) {
                    bytes_ -= it->bytes;
                    entries_.erase(it);
                    return nullptr;
                }
                entries_.splice(entries_.begin(), entries_, it);  // most recently used first
                return it->value;
            }
        return nullptr;
    }

    void Add(const std::string& path, const formats::FileStamp& stamp, std::shared_ptr<const T> value,
             std::size_t bytes) {
        if (bytes > maxBytes_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->path == path) {
                bytes_ -= it->bytes;
                entries_.erase(it);
                break;
            }
        entries_.push_front({path, stamp, std::move(value), bytes});
        bytes_ += bytes;
        while (entries_.size() > maxEntries_ || bytes_ > maxBytes_) {
            bytes_ -= entries_.back().bytes;
            entries_.pop_back();
        }
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
        bytes_ = 0;
    }

    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        std::string path;
        formats::FileStamp stamp;
        std::shared_ptr<const T> value;
        std::size_t bytes;
    };
    const std::size_t maxEntries_, maxBytes_;
    std::mutex mutex_;
    std::list<Entry> entries_;
    std::size_t bytes_ = 0;
};

}  // namespace d3dx
