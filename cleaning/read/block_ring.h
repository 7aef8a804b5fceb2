// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <vector>

namespace tidex {

// Reads a regular file from an offset to its end in blocks, several at a time: each of a few
// worker threads reads the next block into a slot of a ring (by offset, so the reads go on side
// by side) and hands it to a work function on the same thread; one consumer takes the blocks in
// order and releases each slot for a block further on. Memory stays that of the ring's slots for a
// file of any size.
class BlockRing {
  public:
    struct Block {
        std::uint64_t index = 0;
        unsigned slot = 0;
        std::uint64_t offset = 0;  // where data starts in the file
        char* data = nullptr;      // the block's bytes: size of them
        std::size_t size = 0;
        // Bytes of the file read before data (at most the ring's `before`, none before the offset
        // the ring started at) and after its end (the next byte, if the file has one).
        std::size_t before = 0;
        std::size_t after = 0;
        bool last = false;  // the file ends with this block
        int error = 0;      // why the block could not be read, 0 when it was
    };
    // Called on a worker thread for each block read (or failed to read); it may change the bytes
    // of its slot and write up to kPadding bytes past data + size + after.
    using Work = std::function<void(Block&)>;
    static constexpr std::size_t kPadding = 128;

    // Blocks of blockBytes from `from` to `end`, each with up to `before` bytes read before it,
    // in `slots` slots by `workers` threads. The threads start here; stop is looked at before
    // every read.
    BlockRing(int fd, std::uint64_t from, std::uint64_t end, std::size_t blockBytes, std::size_t before,
              unsigned workers, unsigned slots, Work work, const std::atomic<bool>* stop);
    BlockRing(const BlockRing&) = delete;
    BlockRing& operator=(const BlockRing&) = delete;
    // Stops the workers and waits for them.
    ~BlockRing();

    // The next block in order once its work is done; nullptr after the last one. With no room
    // for the slots or the threads the ring is not made: std::bad_alloc or std::system_error.
    Block* next();
    // The consumer is done with the block next() gave last.
    void release();
    // The number of blocks.
    std::uint64_t blocks() const { return blocks_; }

  private:
    void run();
    void read(Block& b) const;
    void stopAll();

    const int fd_;
    const std::uint64_t from_, end_;
    const std::size_t blockBytes_, before_;
    const std::uint64_t blocks_;
    const Work work_;
    const std::atomic<bool>* stop_;
    std::vector<char*> memory_;
    std::vector<Block> slots_;
    std::vector<bool> ready_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t toRead_ = 0;  // the next block a worker reads
    std::uint64_t toTake_ = 0;  // the next block the consumer takes
    bool taken_ = false;        // the consumer holds block toTake_
    bool stopping_ = false;
    std::vector<pthread_t> threads_;
};

}  // namespace tidex
