#pragma once

// The differences of two images as velmora_image diff writes them: one line
// each, or one JSON document, each difference written as it is found. Every
// front end that lists differences uses it, so that they read alike.

#include "common/text.h"
#include "inspect/diff.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class DiffWriter : public DiffSink {
public:
    using Put = std::function<void(const std::string& text)>;
    DiffWriter(bool json, Put put) : json_(json), put_(std::move(put)) {}

    // The names of the two images, what they are compared as, and whether they
    // are identical byte for byte.
    void start(const std::string& a, const std::string& b, const char* kind, bool identical);
    void field(const FieldDifference& d) override;
    void region(const RegionDifference& d) override;
    void run(std::uint64_t start, std::uint64_t n) override;
    void region_end() override;
    void finish(bool identical);

private:
    bool json_;
    Put put_;
    JsonArray differences_{JsonArray::a_line_each};
    JsonArray runs_; // of the region being written
    bool listed_ = false;
    std::pair<std::uint64_t, std::uint64_t> first_run_{0, 0};
};

// Two sinks fed by one comparison: its text and its JSON written together.
class DiffTee : public DiffSink {
public:
    DiffTee(DiffSink& a, DiffSink& b) : a_(a), b_(b) {}
    void field(const FieldDifference& d) override
    {
        a_.field(d);
        b_.field(d);
    }
    void region(const RegionDifference& d) override
    {
        a_.region(d);
        b_.region(d);
    }
    void run(std::uint64_t start, std::uint64_t n) override
    {
        a_.run(start, n);
        b_.run(start, n);
    }
    void region_end() override
    {
        a_.region_end();
        b_.region_end();
    }

private:
    DiffSink& a_;
    DiffSink& b_;
};
