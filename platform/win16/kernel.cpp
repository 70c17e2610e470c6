// Files and global memory of the Windows layer, over the DOS layer of this platform.
#include "platform/win16/kernel.h"

#include <cstddef>

#include "platform/dos/dos.h"
#include "platform/dos/memory.h"

namespace {

// Global blocks live in a fixed table; a handle is the index of its slot plus one, so 0 stays
// "no block". The table is plain data, so there is nothing to destroy at exit.
struct GlobalBlock {
  void* memory;
  WORD locks;
  bool used;
};

constexpr std::size_t kGlobalSlots = 256;
GlobalBlock g_blocks[kGlobalSlots];

GlobalBlock* FindBlock(HGLOBAL handle) {
  if (handle == 0 || handle > kGlobalSlots) {
    return nullptr;
  }
  GlobalBlock& block = g_blocks[handle - 1];
  return block.used ? &block : nullptr;
}

void CopyName(char* target, std::size_t capacity, const char* name) {
  std::size_t i = 0;
  for (; i + 1 < capacity && name[i] != '\0'; ++i) {
    target[i] = name[i];
  }
  target[i] = '\0';
}

}  // namespace

HFILE OpenFile(LPCSTR lpFileName, OFSTRUCT* lpReOpenBuff, UINT wStyle) {
  OFSTRUCT& of = *lpReOpenBuff;
  of.cBytes = static_cast<BYTE>(sizeof(OFSTRUCT));
  of.fFixedDisk = 1;
  of.nErrCode = 0;
  for (BYTE& b : of.reserved) {
    b = 0;
  }
  CopyName(of.szPathName, sizeof(of.szPathName), lpFileName);

  std::uint16_t error = 0;
  if ((wStyle & OF_DELETE) != 0) {
    if (!dos::Erase(lpFileName, error)) {
      of.nErrCode = error;
      return HFILE_ERROR;
    }
    return 1;
  }

  dos::Handle handle = 0;
  bool opened;
  if ((wStyle & OF_CREATE) != 0) {
    opened = dos::Create(lpFileName, handle, error);
  } else {
    dos::Access access = dos::Access::kRead;
    switch (wStyle & 0x3) {
      case OF_WRITE:
        access = dos::Access::kWrite;
        break;
      case OF_READWRITE:
        access = dos::Access::kReadWrite;
        break;
      default:
        break;
    }
    opened = dos::Open(lpFileName, access, handle, error);
  }
  if (!opened) {
    of.nErrCode = error;
    return HFILE_ERROR;
  }
  if ((wStyle & OF_EXIST) != 0) {
    // Only the existence was asked for: the file is closed again at once.
    static_cast<void>(dos::Close(handle, error));  // nothing was read or written
  }
  return static_cast<HFILE>(handle);
}

HGLOBAL GlobalAlloc(UINT wFlags, DWORD dwBytes) {
  std::size_t slot = 0;
  while (slot < kGlobalSlots && g_blocks[slot].used) {
    ++slot;
  }
  if (slot == kGlobalSlots) {
    return 0;
  }
  void* memory = dos::Allocate(dwBytes);
  if (memory == nullptr) {
    return 0;
  }
  if ((wFlags & GMEM_ZEROINIT) != 0) {
    auto* bytes = static_cast<unsigned char*>(memory);
    for (DWORD i = 0; i < dwBytes; ++i) {
      bytes[i] = 0;
    }
  }
  g_blocks[slot] = GlobalBlock{memory, 0, true};
  return static_cast<HGLOBAL>(slot + 1);
}

win16::FarPtr<void> GlobalLock(HGLOBAL hMem) {
  GlobalBlock* block = FindBlock(hMem);
  if (block == nullptr) {
    return nullptr;
  }
  if (block->locks < 0xFFFF) {
    ++block->locks;
  }
  return block->memory;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  GlobalBlock* block = FindBlock(hMem);
  if (block == nullptr || block->locks == 0) {
    return FALSE;
  }
  --block->locks;
  return block->locks != 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  GlobalBlock* block = FindBlock(hMem);
  if (block == nullptr) {
    return hMem;
  }
  dos::Release(block->memory);
  *block = GlobalBlock{nullptr, 0, false};
  return 0;
}

// A far buffer is an ordinary one on a host.
bool win16::DosReadFar(std::uint16_t handle, FarPtr<BYTE> buffer, std::uint16_t count,
                       std::uint16_t& done, std::uint16_t& error) {
  return dos::Read(handle, buffer, count, done, error);
}

bool win16::DosWriteFar(std::uint16_t handle, FarPtr<const BYTE> buffer, std::uint16_t count,
                        std::uint16_t& done, std::uint16_t& error) {
  return dos::Write(handle, buffer, count, done, error);
}
