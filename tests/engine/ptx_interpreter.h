// A PTX interpreter for the carry-chain statements of the kernels' leaves, so
// that the host runs the very text the GPU gets: 32-bit add, subtract,
// multiply and multiply-add with the carry flag (.cc sets it, the c forms
// read it), mov, and registers declared in the statement. Operands are the
// asm statement's %N (outputs first, as in the statement), the statement's
// own registers and decimal immediates.
//
// Beyond the values it checks what the compiler may assume of a statement:
// a carry is read only after a .cc instruction of the same statement set it
// (the flag does not live across statements), nothing reads an output or a
// statement register before it is written, and an output without the early
// clobber mark ("=r") is written only once every input has been read for the
// last time (such an output may share an input's register). It also counts
// the carries and borrows that instructions without .cc drop, so a test can
// check that a chain drops none where it says so.
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

struct ptx_run {
  std::vector<uint32_t> outputs;
  int dropped_carries = 0;  // instructions without .cc whose carry or borrow out was set
};

// Runs `text` with `outputs` outputs (early_clobber[i]: "=&r") and the inputs
// given; throws std::runtime_error on text it cannot run or a broken rule.
inline ptx_run run_ptx(const std::string& text, const std::vector<bool>& early_clobber,
                       const std::vector<uint32_t>& inputs) {
  const int n_out = static_cast<int>(early_clobber.size());
  const int n_ops = n_out + static_cast<int>(inputs.size());
  std::vector<uint64_t> op(n_ops, 0);
  std::vector<bool> written(n_ops, false);
  for (int i = n_out; i < n_ops; ++i) op[i] = inputs[i - n_out], written[i] = true;
  std::vector<int> first_write(n_ops, -1), last_read(n_ops, -1);
  std::map<std::string, uint32_t> local;
  std::map<std::string, bool> local_written;
  int carry = -1;  // -1: not set in this statement
  ptx_run run;

  auto fail = [&](const std::string& why, const std::string& instr) {
    throw std::runtime_error(why + " in \"" + instr + "\"");
  };

  // Instructions: the text split at ';', braces and whitespace trimmed.
  std::vector<std::string> instrs;
  {
    std::string cur;
    for (const char c : text) {
      if (c == ';') {
        instrs.push_back(cur);
        cur.clear();
      } else if (c != '{' && c != '}') {
        cur += c;
      }
    }
    if (cur.find_first_not_of(" \t\n") != std::string::npos) fail("text after the last ';'", cur);
  }

  int index = 0;
  for (std::string instr : instrs) {
    const size_t b = instr.find_first_not_of(" \t\n");
    if (b == std::string::npos) continue;
    instr = instr.substr(b, instr.find_last_not_of(" \t\n") - b + 1);
    std::istringstream in(instr);
    std::string opcode;
    in >> opcode;
    std::vector<std::string> args;
    for (std::string a; std::getline(in, a, ',');) {
      const size_t s = a.find_first_not_of(" \t\n");
      args.push_back(s == std::string::npos ? "" : a.substr(s, a.find_last_not_of(" \t\n") - s + 1));
    }
    if (opcode == ".reg") {
      if (args.size() != 1 || args[0].rfind(".u32 ", 0) != 0) fail("unknown declaration", instr);
      local[args[0].substr(5)] = 0;
      local_written[args[0].substr(5)] = false;
      continue;
    }

    auto read = [&](const std::string& a) -> uint64_t {
      if (a.empty()) fail("empty operand", instr);
      if (a[0] == '%') {
        const int n = std::stoi(a.substr(1));
        if (n < 0 || n >= n_ops) fail("operand out of range", instr);
        if (!written[n]) fail("output read before it is written", instr);
        last_read[n] = index;
        return op[n];
      }
      if (std::isdigit(static_cast<unsigned char>(a[0]))) return std::stoul(a);
      if (!local.count(a)) fail("unknown register " + a, instr);
      if (!local_written[a]) fail("register read before it is written", instr);
      return local[a];
    };
    auto write = [&](const std::string& a, uint64_t v) {
      if (!a.empty() && a[0] == '%') {
        const int n = std::stoi(a.substr(1));
        if (n < 0 || n >= n_out) fail("write to an input", instr);
        if (first_write[n] < 0) first_write[n] = index;
        op[n] = static_cast<uint32_t>(v), written[n] = true;
      } else if (local.count(a)) {
        local[a] = static_cast<uint32_t>(v), local_written[a] = true;
      } else {
        fail("unknown destination", instr);
      }
    };
    auto carry_in = [&]() -> uint64_t {
      if (carry < 0) fail("carry read before a .cc instruction set it", instr);
      return static_cast<uint64_t>(carry);
    };

    // opcode: name[.lo|.hi][.cc].u32
    std::vector<std::string> parts;
    for (std::string p, rest = opcode;;) {
      const size_t dot = rest.find('.');
      parts.push_back(rest.substr(0, dot));
      if (dot == std::string::npos) break;
      rest = rest.substr(dot + 1);
    }
    if (parts.back() != "u32") fail("not a .u32 instruction", instr);
    parts.pop_back();
    const std::string name = parts[0];
    bool cc = false, hi = false, lo = false;
    for (size_t i = 1; i < parts.size(); ++i) {
      if (parts[i] == "cc") cc = true;
      else if (parts[i] == "hi") hi = true;
      else if (parts[i] == "lo") lo = true;
      else fail("unknown modifier", instr);
    }
    const bool is_mul = name == "mul" || name == "mad" || name == "madc";
    if (is_mul && hi == lo) fail("a product needs .lo or .hi", instr);
    const size_t want = name == "mov" ? 2 : (name == "mad" || name == "madc") ? 4 : 3;
    if (args.size() != want) fail("wrong operand count", instr);
    if ((name == "mul" || name == "mov") && cc) fail(".cc on an instruction without carry", instr);

    // Sources are read before the destination is written.
    uint64_t sum;  // above 32 bits where a carry or borrow comes out
    if (name == "mov") {
      sum = read(args[1]);
    } else if (is_mul) {
      const uint64_t p = read(args[1]) * read(args[2]);
      const uint64_t part = hi ? p >> 32 : p & 0xFFFFFFFFu;
      sum = name == "mul" ? part : part + read(args[3]) + (name == "madc" ? carry_in() : 0);
    } else if (name == "add" || name == "addc") {
      sum = read(args[1]) + read(args[2]) + (name == "addc" ? carry_in() : 0);
    } else if (name == "sub" || name == "subc") {
      const uint64_t a = read(args[1]), s = read(args[2]) + (name == "subc" ? carry_in() : 0);
      sum = a - s;  // bit 32 and up set exactly when a < s
    } else {
      fail("unknown instruction", instr);
    }
    const int out = static_cast<int>((sum >> 32) != 0);  // carry out, or the borrow for a subtraction
    if (cc) carry = out;
    else if (out && name != "mul" && name != "mov") ++run.dropped_carries;
    write(args[0], sum);
    ++index;
  }

  for (int i = 0; i < n_out; ++i) {
    if (!written[i]) throw std::runtime_error("output %" + std::to_string(i) + " never written");
    if (!early_clobber[i]) {
      for (int j = n_out; j < n_ops; ++j) {
        if (last_read[j] > first_write[i]) {
          throw std::runtime_error("output %" + std::to_string(i) + " without early clobber is written before input %" +
                                   std::to_string(j) + " is last read");
        }
      }
    }
    run.outputs.push_back(static_cast<uint32_t>(op[i]));
  }
  return run;
}
