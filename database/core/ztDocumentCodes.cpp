/*
 * Translates enumerated codes between the database and the document through small tables of
 * from-to pairs, each searched by one shared helper. A code without a pair yields the fallback
 * passed with the table, and some tables rely on this for a regular code. A writer table and its
 * reader table must therefore be changed together, fallbacks included. Where several codes share
 * one target, writing and reading back does not restore the original code.
 */
#include "database/core/ztDocumentCodes.h"

#include <initializer_list>
#include <utility>

namespace {

using Table = std::initializer_list<std::pair<int, int>>;

// Searches in order, so the first pair with a matching code wins.
int Lookup(Table table, int code, int fallback) {
    for (const auto& [from, to] : table) {
        if (from == code) {
            return to;
        }
    }
    return fallback;
}

} // namespace

int ZtXrefKindFromDocument(int code) { return Lookup({{1, 1}, {2, 2}, {3, 3}, {4, 5}, {5, 4}}, code, 0); }

int ZtDeviceStatusToDocument(int code) {
    return Lookup({{0, 1}, {1, 3}, {2, 2}, {3, 4}, {4, 5}, {5, 6}}, code, 0);
}
// Document code 2 has no pair because the fallback already gives 2; unknown codes end up there as
// well.
int ZtDeviceStatusFromDocument(int code) { return Lookup({{1, 0}, {3, 1}, {4, 3}, {5, 4}, {6, 5}}, code, 2); }

// Codes without a pair are written as 1, which the reader turns into 0: database code 1 comes back
// as 0, while 3 goes out as 2 and returns as 3.
int ZtDeviceLensKindToDocument(int code) { return Lookup({{3, 2}, {4, 4}, {5, 5}, {6, 6}}, code, 1); }
int ZtDeviceLensKindFromDocument(int code) { return Lookup({{2, 3}, {4, 4}, {5, 5}, {6, 6}}, code, 0); }

int ZtLocatorKindToDocument(int code) { return Lookup({{0, 1}, {1, 2}, {2, 3}, {3, 4}}, code, 0); }

// Eight codes share five targets, so three change on the way back: 0 returns as 1, 6 as 2 and 5 as
// 4.
int ZtShotKindToDocument(int code) {
    return Lookup({{0, 1}, {1, 1}, {2, 2}, {6, 2}, {3, 5}, {4, 3}, {5, 3}, {7, 6}}, code, 0);
}
int ZtShotKindFromDocument(int code) { return Lookup({{1, 1}, {2, 2}, {3, 4}, {5, 3}, {6, 7}}, code, 0); }

int ZtRenderCodeAToDocument(int code) {
    return Lookup(
        {{1, 1}, {2, 2}, {3, 11}, {4, 12}, {5, 10}, {6, 6}, {7, 5}, {8, 8}, {10, 3}, {11, 4}, {13, 7}}, code,
        9);
}
// Inverts the writer's pairs; 9 stands for itself through the fallback on both sides.
int ZtRenderCodeAFromDocument(int code) {
    return Lookup(
        {{1, 1}, {2, 2}, {3, 10}, {4, 11}, {5, 7}, {6, 6}, {7, 13}, {8, 8}, {10, 5}, {11, 3}, {12, 4}}, code,
        9);
}

int ZtRenderCodeBToDocument(int code) {
    return Lookup({{2, 9},
                   {3, 2},
                   {4, 10},
                   {5, 11},
                   {6, 3},
                   {7, 4},
                   {8, 5},
                   {9, 6},
                   {10, 7},
                   {11, 8},
                   {12, 12},
                   {13, 13}},
                  code, 1);
}
int ZtRenderCodeBFromDocument(int code) {
    return Lookup({{2, 3},
                   {3, 6},
                   {4, 7},
                   {5, 8},
                   {6, 9},
                   {7, 10},
                   {8, 11},
                   {9, 2},
                   {10, 4},
                   {11, 5},
                   {12, 12},
                   {13, 13}},
                  code, 1);
}

int ZtRenderCodeCToDocument(int code) {
    return Lookup({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {7, 5}, {8, 6}, {9, 7}}, code, 0);
}
// Code 2 is reached through the fallback, so a database code the writer does not list, such as 5,
// is written as 0 and returns as 2.
int ZtRenderCodeCFromDocument(int code) {
    return Lookup({{1, 1}, {3, 3}, {4, 4}, {5, 7}, {6, 8}, {7, 9}}, code, 2);
}

int ZtHotSpotLinkToDocument(int code) { return Lookup({{1, 4}, {2, 1}, {3, 3}, {4, 2}}, code, 0); }
int ZtHotSpotLinkFromDocument(int code) { return Lookup({{1, 2}, {2, 4}, {3, 3}, {4, 1}}, code, 0); }

int ZtHotSpotCodeCheck(int code) { return code >= 1 && code <= 5 ? code : 0; }
