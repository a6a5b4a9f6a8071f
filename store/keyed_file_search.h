// The search of a damaged keyed file's bytes for its records, for the
// examination in keyed_file_salvage.cpp alone.
//
// A record of ours is a row of the rowid table `records`: a record header
// of three varints (its own length, the serial type of a key blob of the
// key length, that of a blob of the rest) and then the key and the rest.
// That shape is fixed, so the search looks for it at every byte of the file
// as the engine would read it (the log's newest committed copy of a page
// over the file's own), whatever the page headers, cell pointers, free
// blocks, tree or first pages say. What the page structure still tells is
// used to place each copy found: in a cell of a page whose structure holds
// together (live), on a page that cannot be read as one (taken as live), or
// in a page's free space or on the free list (a deleted or older copy).
//
// The count of the lost comes from what says which records existed: the
// keys of the records' index, when its whole tree can be read, or else the
// cells of the records' tree, when the whole tree can be read; otherwise it
// is a lower bound (the keys of the index pages left, the unreadable cells
// of the pages left, and what the header's page count says the pages that
// are gone must have held), or unknown when nothing left tells.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "store/keyed_file_salvage.h"

namespace kivo::store::keyed_search {

struct Shape {
  std::size_t record_length = 0;
  std::size_t key_length = 0;
  KeyShape key_ok = nullptr;  // null: any key of the key length
};

struct Findings {
  std::vector<SalvagedRecord> records;
  std::size_t lost = 0;
  bool lost_at_least = false;
  // ... and the bound is 0 because nothing left tells whether any were
  // lost: the header is gone, or pages that may have held records are.
  bool lost_unknown = false;
  // The file ends this many pages short of the size its header states.
  std::size_t pages_missing = 0;
  // Committed pages of the log read over the file's own.
  std::size_t log_pages = 0;
};

// Searches `file` (the data file's bytes) and, unless empty, `log` (the
// bytes of its write-ahead log) for records of `shape`.
Findings search(const std::string& file, const std::string& log, const Shape& shape);

// Every copy of a record of `shape` in `bytes`, whatever stands around it.
std::vector<SalvagedRecord> records_in(const std::string& bytes, const Shape& shape);

}  // namespace kivo::store::keyed_search
