/*
 * Carves zeroed memory out of a chain of equal blocks, each with its header at its start.
 * allocate() checks the request and take() advances the current block's pointer, moving on to the
 * next block, or adding one at the end of the chain, when the space runs out. Blocks after the
 * current one are always empty, because reset() rewinds them all and goes back to the first, so a
 * reused pool makes no new block until the old chain is used up. The single-size pool adds a size
 * check and a list of the chunks given to free().
 */
#include "db/ruve/ruve_simple_mem_pool.h"

#include <cstring>
#include <new>

#include "db/ruve/ruve_global.h"

RUVE_SIMPLE_MEM_POOL::RUVE_SIMPLE_MEM_POOL(unsigned num_bytes_per_block)
    : m_num_bytes_per_block(0), m_first_block(nullptr), m_current_block(nullptr) {
    RUVE_ASSERT(num_bytes_per_block > 0);
    // Adding 7 and clearing the low three bits rounds up to a multiple of 8: 4090 becomes 4097 and
    // then 4096, while 4096 becomes 4103 and falls back to 4096.
    unsigned rounded = (num_bytes_per_block + 7u) & ~7u;
    if (rounded < sizeof(MEM_BLOCK_HEADER)) rounded = sizeof(MEM_BLOCK_HEADER);
    m_num_bytes_per_block = rounded;
}

RUVE_SIMPLE_MEM_POOL::~RUVE_SIMPLE_MEM_POOL() {
    MEM_BLOCK_HEADER* block = m_first_block;
    while (block) {
        // The link lies inside the block, so it must be read before the block is deleted.
        MEM_BLOCK_HEADER* next = block->m_next_block;
        ::operator delete(static_cast<void*>(block));
        block = next;
    }
}

RUVE_SIMPLE_MEM_POOL::MEM_BLOCK_HEADER* RUVE_SIMPLE_MEM_POOL::make_block() {
    void* raw = ::operator new(m_num_bytes_per_block);
    MEM_BLOCK_HEADER* block = static_cast<MEM_BLOCK_HEADER*>(raw);
    block->m_next_free = static_cast<unsigned char*>(raw) + sizeof(MEM_BLOCK_HEADER);
    block->m_end = static_cast<unsigned char*>(raw) + m_num_bytes_per_block;
    block->m_next_block = nullptr;
    return block;
}

void* RUVE_SIMPLE_MEM_POOL::take(unsigned num_bytes) {
    if (!m_current_block) {
        m_first_block = m_current_block = make_block();
    }
    // One step is enough, because the next block is empty and allocate() has limited the request
    // to what an empty block holds; another caller of take() must keep that limit itself. The
    // unused end of the block left behind stays idle until reset().
    if (static_cast<size_t>(m_current_block->m_end - m_current_block->m_next_free) < num_bytes) {
        if (m_current_block->m_next_block) {
            m_current_block = m_current_block->m_next_block;
        } else {
            MEM_BLOCK_HEADER* block_before_current = m_current_block;
            RUVE_ASSERT(block_before_current->m_next_block == NULL);
            block_before_current->m_next_block = make_block();
            m_current_block = block_before_current->m_next_block;
        }
    }
    unsigned char* p = m_current_block->m_next_free;
    m_current_block->m_next_free += num_bytes;
    // Needed on every request, since a block used before a reset() still holds its old bytes.
    std::memset(p, 0, num_bytes);
    return p;
}

void* RUVE_SIMPLE_MEM_POOL::allocate(unsigned num_bytes) {
    if (!RUVE_CHECK(num_bytes > 0)) return nullptr;
    if (!RUVE_CHECK(num_bytes + sizeof(MEM_BLOCK_HEADER) <= m_num_bytes_per_block)) return nullptr;
    return take(num_bytes);
}

void RUVE_SIMPLE_MEM_POOL::reset() {
    for (MEM_BLOCK_HEADER* block = m_first_block; block; block = block->m_next_block)
        block->m_next_free = reinterpret_cast<unsigned char*>(block) + sizeof(MEM_BLOCK_HEADER);
    m_current_block = m_first_block;
}

void RUVE_SIMPLE_MEM_POOL::free(void*) {}

bool RUVE_SIMPLE_MEM_POOL::is_empty() const {
    return !m_first_block ||
           (m_current_block == m_first_block &&
            m_first_block->m_next_free == reinterpret_cast<unsigned char*>(m_first_block) + sizeof(MEM_BLOCK_HEADER));
}

int RUVE_SIMPLE_MEM_POOL::get_num_blocks() const {
    int n = 0;
    for (const MEM_BLOCK_HEADER* block = m_first_block; block; block = block->m_next_block) ++n;
    return n;
}

RUVE_SIMPLE_SINGLE_SIZE_MEM_POOL::RUVE_SIMPLE_SINGLE_SIZE_MEM_POOL(unsigned num_bytes_per_block,
                                                                   unsigned num_bytes_per_alloc)
    : RUVE_SIMPLE_MEM_POOL(num_bytes_per_block),
      m_num_bytes_per_alloc(num_bytes_per_alloc),
      m_free_list_head(nullptr),
      m_free_list_tail(nullptr) {
    // A freed chunk stores its list link in its own bytes, so it cannot be smaller than that link.
    RUVE_ASSERT(num_bytes_per_alloc >= sizeof(MEM_FREE_BLOCK));
}

RUVE_SIMPLE_SINGLE_SIZE_MEM_POOL::~RUVE_SIMPLE_SINGLE_SIZE_MEM_POOL() = default;

void* RUVE_SIMPLE_SINGLE_SIZE_MEM_POOL::allocate(unsigned num_bytes) {
    if (!RUVE_CHECK(num_bytes == m_num_bytes_per_alloc)) return nullptr;
    return RUVE_SIMPLE_MEM_POOL::allocate(num_bytes);
}

void RUVE_SIMPLE_SINGLE_SIZE_MEM_POOL::reset() {
    // The links live in memory that the base reset offers again, so the list must be dropped with
    // it.
    RUVE_SIMPLE_MEM_POOL::reset();
    m_free_list_head = m_free_list_tail = nullptr;
}

void RUVE_SIMPLE_SINGLE_SIZE_MEM_POOL::reset(unsigned num_bytes_per_alloc) {
    // Resetting first ensures that no chunk of the old size stays on the free list.
    reset();
    RUVE_ASSERT(num_bytes_per_alloc >= sizeof(MEM_FREE_BLOCK));
    m_num_bytes_per_alloc = num_bytes_per_alloc;
}

void RUVE_SIMPLE_SINGLE_SIZE_MEM_POOL::free(void* p) {
    if (!p) return;
    // The link overwrites the first bytes of the chunk, so the caller must have finished with its
    // contents.
    MEM_FREE_BLOCK* chunk = ::new (p) MEM_FREE_BLOCK{nullptr};
    if (m_free_list_tail)
        m_free_list_tail->m_next = chunk;
    else
        m_free_list_head = chunk;
    m_free_list_tail = chunk;
}
