// The routines a key field engine binds at creation: value comparisons per type and direction,
// text comparisons by code unit or by locale, partial comparisons, key builders and key field
// decoding. Internal to the key engines; each routine takes the engine for its facts (key
// length, code pages, collator) and the bytes to work on.
#pragma once

#include <cstdint>

#include "engine/indexes/nxsiCompositeKeyFieldEngine.h"

namespace nx::indexes::routines {

using Engine = TnxCompositeKeyFieldEngine;

struct TnxCompareBinding {
  Engine::TnxCompareKeyFunc Compare = nullptr;
  Engine::TnxPartialCompareKeyFunc PartialCompare = nullptr;  // none for types without one
};

// The comparison pair for a key field; Compare is none for a type that cannot be keyed.
TnxCompareBinding BindCompare(structure::TnxFieldType aType, bool aAscend, bool aIgnoreCase, bool aByteOrder,
                              bool aCompareMultiByte, bool aGuidAsText);

// Builders (aKey: the key field's KL bytes, already zero).
void BuildCopy(const Engine&, const uint8_t* aField, uint8_t* aKey);
void BuildShortStrPlain(const Engine&, const uint8_t* aField, uint8_t* aKey);
void BuildShortStrConvert(const Engine&, const uint8_t* aField, uint8_t* aKey);
void BuildShortStrTruncate(const Engine&, const uint8_t* aField, uint8_t* aKey);
void BuildNullStrPlain(const Engine&, const uint8_t* aField, uint8_t* aKey);
void BuildNullStrConvert(const Engine&, const uint8_t* aField, uint8_t* aKey);
void BuildNullStrTruncate(const Engine&, const uint8_t* aField, uint8_t* aKey);
void BuildWideStrPlain(const Engine&, const uint8_t* aField, uint8_t* aKey);
void BuildShortStrDigits(const Engine&, const uint8_t* aField, uint8_t* aKey);
void BuildNullStrDigits(const Engine&, const uint8_t* aField, uint8_t* aKey);
void BuildWideStrDigits(const Engine&, const uint8_t* aField, uint8_t* aKey);

// Record comparisons: in place when the key field bytes are the record field bytes, else
// through keys built on the stack.
int CompareFieldInPlace(const Engine&, const uint8_t* aRec1, const uint8_t* aRec2);
int PartialCompareFieldInPlace(const Engine&, const uint8_t* aRec1, const uint8_t* aRec2, int32_t aPartialLen);
int CompareFieldBuilt(const Engine&, const uint8_t* aRec1, const uint8_t* aRec2);
int PartialCompareFieldBuilt(const Engine&, const uint8_t* aRec1, const uint8_t* aRec2, int32_t aPartialLen);

structure::TnxVariant DecodeKeyField(const Engine&, const uint8_t* aKey);

}  // namespace nx::indexes::routines
