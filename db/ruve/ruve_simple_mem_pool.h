// Block memory pools of the incremental timing estimator.
//
// RUVE_SIMPLE_MEM_POOL hands out memory by advancing a pointer within blocks
// of a fixed size (the estimator uses 4096-byte blocks); nothing is given
// back one by one: reset() makes every block usable again and the destructor
// frees them.  Every block starts with a MEM_BLOCK_HEADER, so a request may
// take at most the block size minus sizeof(MEM_BLOCK_HEADER) bytes.  Memory
// handed out is zeroed.
//
// RUVE_SIMPLE_SINGLE_SIZE_MEM_POOL takes requests of one size only; freed
// chunks are collected on a free list (first freed first) until the next
// reset, and are not handed out again before it.
#pragma once

#include <cstddef>

class RUVE_SIMPLE_MEM_POOL {
public:
    struct MEM_BLOCK_HEADER {
        unsigned char* m_next_free;
        unsigned char* m_end;
        MEM_BLOCK_HEADER* m_next_block;
    };

    // Blocks of num_bytes_per_block bytes rounded up to a multiple of 8 (at
    // least a header); 0 is reported.
    explicit RUVE_SIMPLE_MEM_POOL(unsigned num_bytes_per_block);
    virtual ~RUVE_SIMPLE_MEM_POOL();
    RUVE_SIMPLE_MEM_POOL(const RUVE_SIMPLE_MEM_POOL&) = delete;
    RUVE_SIMPLE_MEM_POOL& operator=(const RUVE_SIMPLE_MEM_POOL&) = delete;

    // num_bytes of zeroed memory; null after the report for a request of 0
    // bytes or of more than a block holds.
    virtual void* allocate(unsigned num_bytes);
    // Every block's space is free again; the first block becomes current.
    virtual void reset();
    // Does nothing: memory comes back only through reset() or the destructor.
    virtual void free(void* p);

    // No block, or nothing handed out from the first (current) block.
    bool is_empty() const;
    unsigned get_num_bytes_per_block() const { return m_num_bytes_per_block; }
    // Blocks made so far.
    int get_num_blocks() const;

protected:
    // Space from the blocks, without the request checks.
    void* take(unsigned num_bytes);

    unsigned m_num_bytes_per_block;
    MEM_BLOCK_HEADER* m_first_block;
    MEM_BLOCK_HEADER* m_current_block;

private:
    MEM_BLOCK_HEADER* make_block();
};

class RUVE_SIMPLE_SINGLE_SIZE_MEM_POOL : public RUVE_SIMPLE_MEM_POOL {
public:
    struct MEM_FREE_BLOCK {
        MEM_FREE_BLOCK* m_next;
    };

    RUVE_SIMPLE_SINGLE_SIZE_MEM_POOL(unsigned num_bytes_per_block, unsigned num_bytes_per_alloc);
    ~RUVE_SIMPLE_SINGLE_SIZE_MEM_POOL() override;

    // Requests of another size than the pool's are reported and answer null.
    void* allocate(unsigned num_bytes) override;
    // The base reset, and the free list emptied.
    void reset() override;
    // A new request size (checked like the constructor's), after reset().
    void reset(unsigned num_bytes_per_alloc);
    // Puts the chunk at the tail of the free list.
    void free(void* p) override;

    unsigned get_num_bytes_per_alloc() const { return m_num_bytes_per_alloc; }
    const MEM_FREE_BLOCK* get_free_list_head() const { return m_free_list_head; }

private:
    unsigned m_num_bytes_per_alloc;
    MEM_FREE_BLOCK* m_free_list_head;
    MEM_FREE_BLOCK* m_free_list_tail;
};
