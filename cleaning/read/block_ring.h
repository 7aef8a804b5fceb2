// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <string_view>
#include <vector>

namespace tidex {

// Reads a regular file from an offset to its end in blocks, several at a time: each of a few
// worker threads reads the next block into a slot of a ring (by offset, so the reads go on side
// by side) and hands it to a work function on the same thread; one consumer takes the blocks in
// order and releases each slot for a block further on. Memory stays that of the ring's slots for a
// file of any size.
//
// A pipe or standard input cannot be read by offset: there the workers take turns at reading the
// next block from the stream, in order, while the others work on theirs. The ring keeps the last
// bytes of each block for the `before` of the next one and carries the byte after it over, so a
// block looks as it would in a file; the blocks end with the one the stream ends in.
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
        // Why the block could not be read, 0 when it was. A stream's block then holds the bytes
        // read before the failure and is the last; a file's holds none.
        int error = 0;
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
    // Blocks of a stream read in order from `from` on: first the bytes `buffered` (read from it
    // already and not yet taken; they must stay as they are while the ring lives), then what fd
    // gives, unless `ended` says it has ended after them already. A reading stops at once when
    // stop is set.
    struct Stream {
        int fd = -1;
        std::uint64_t from = 0;
        const char* buffered = nullptr;
        std::size_t bufferedBytes = 0;
        bool ended = false;
    };
    BlockRing(const Stream& stream, std::size_t blockBytes, std::size_t before, unsigned workers,
              unsigned slots, Work work, const std::atomic<bool>* stop);
    BlockRing(const BlockRing&) = delete;
    BlockRing& operator=(const BlockRing&) = delete;
    // Stops the workers and waits for them.
    ~BlockRing();

    // The next block in order once its work is done; nullptr after the last one, and while the
    // consumer holds as many blocks as there are slots (it may hold several: the next block is
    // read into the slot of the oldest one released). With no room for the slots or the threads
    // the ring is not made: std::bad_alloc or std::system_error.
    Block* next();
    // The consumer is done with the oldest block next() gave that it still holds.
    void release();
    // The number of blocks of a file (a stream's is not known until it ends).
    std::uint64_t blocks() const { return blocks_; }

  private:
    void start(unsigned workers, unsigned slots);
    void run();
    void read(Block& b) const;
    // The stream's next block, on the one worker whose turn it is to read.
    void readNext(Block& b);
    // Waits until the stream has bytes to read or the ring stops: false when it stops.
    bool waitForBytes();
    void stopAll();

    const int fd_;
    const std::uint64_t from_, end_;
    const std::size_t blockBytes_, before_;
    std::uint64_t blocks_;
    const Work work_;
    const std::atomic<bool>* stop_;
    std::vector<char*> memory_;
    std::vector<Block> slots_;
    std::vector<bool> ready_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t toRead_ = 0;  // the next block a worker reads
    std::uint64_t toTake_ = 0;  // the oldest block the consumer holds, or the next it takes
    std::uint64_t handed_ = 0;  // the next block next() gives; the consumer holds those from toTake_
    bool stopping_ = false;
    std::vector<pthread_t> threads_;

    // A stream's reading, used by the one worker whose turn it is (reading_).
    const bool stream_ = false;
    bool reading_ = false;
    std::string_view buffered_;
    bool ended_ = false;
    std::uint64_t nextOffset_ = 0;
    std::vector<char> carry_;  // the last bytes read, at most before_ of them
    std::size_t carried_ = 0;
    bool hasAfter_ = false;  // the byte read after the block before, which starts the next one
    char after_ = 0;
    int wake_ = -1;  // written when the ring stops, for a worker that waits for a stream's bytes
};

}  // namespace tidex
