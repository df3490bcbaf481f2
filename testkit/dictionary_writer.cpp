/*
 * Turns a data dictionary and its tree of descriptors into one tagged byte sequence.
 * WriteDictionary checks the layout version, then a DictionaryWriter walks the tree and appends to
 * a single TaggedWriter, which chooses the tag and width of each integer and string. No byte
 * length is put around a descriptor, so the order of the write calls is the format itself, and a
 * value moved or dropped shifts whatever follows. Versions from 3 up go through Table, which
 * nests; lower ones go through the flatter Legacy layout. Both share the same methods for fields,
 * indexes, records and BLOBs.
 */
#include "testkit/dictionary_writer.h"

#include <algorithm>
#include <stdexcept>

namespace testkit {

using namespace nx::structure;

// Appends the low aBytes bytes of the value, least significant first: 0x1234 in 2 bytes becomes 34
// 12. Higher bytes are dropped without a check, so the caller picks a width that holds the value.
void TaggedWriter::WriteLE(uint64_t aValue, int aBytes) {
  for (int i = 0; i < aBytes; ++i) bytes_.push_back(static_cast<uint8_t>(aValue >> (8 * i)));
}

// Adds neither tag nor length, so the bytes must already be in stream form or have their size
// written by the caller. The data must not lie inside bytes_, because the insert may move that
// buffer.
void TaggedWriter::WriteRaw(const void* aData, size_t aCount) {
  const auto* p = static_cast<const uint8_t*>(aData);
  bytes_.insert(bytes_.end(), p, p + aCount);
}

// The tag decides the width: 1, 2 or otherwise 4 bytes. The value is not checked against it, so
// 300 under kInt8 keeps only its low byte, 0x2C. Negative numbers go out in two's complement, -2
// under kInt8 being FE.
void TaggedWriter::WriteIntegerAs(uint8_t aTag, int32_t aValue) {
  WriteTag(aTag);
  WriteLE(static_cast<uint32_t>(aValue), aTag == tags::kInt8 ? 1 : aTag == tags::kInt16 ? 2 : 4);
}

// Picks the narrowest signed form, so the size in the stream depends on the value: 127 takes one
// byte after the tag, 128 takes two and 40000 takes four.
void TaggedWriter::WriteInteger(int32_t aValue) {
  if (aValue >= -128 && aValue <= 127) WriteIntegerAs(tags::kInt8, aValue);
  else if (aValue >= -32768 && aValue <= 32767) WriteIntegerAs(tags::kInt16, aValue);
  else WriteIntegerAs(tags::kInt32, aValue);
}

// Chooses between a byte string and UTF-16 by size, and a tie goes to UTF-16. "abc" is 3 bytes
// against 6 and stays a byte string; a single e-acute is 2 against 2 and goes out wide, as does
// the empty string with 0 against 0.
void TaggedWriter::WriteString(const std::string& aUtf8) {
  std::u16string utf16 = Utf8ToUtf16(aUtf8);
  if (aUtf8.size() < 2 * utf16.size()) {
    // One byte of 0x80 or above is enough to need the UTF-8 tag. The kString and kLString forms
    // below therefore hold pure ASCII, which reads the same in either encoding.
    bool high = false;
    for (unsigned char c : aUtf8) high |= c >= 0x80;
    if (high) {
      WriteTag(tags::kUtf8String);
      WriteLE(aUtf8.size(), 4);
    } else if (aUtf8.size() > 255) {
      // A length above 255 does not fit the single length byte of kString, so this form spends
      // four bytes on it.
      WriteTag(tags::kLString);
      WriteLE(aUtf8.size(), 4);
    } else {
      WriteTag(tags::kString);
      WriteLE(aUtf8.size(), 1);
    }
    WriteRaw(aUtf8.data(), aUtf8.size());
  } else {
    WriteTag(tags::kWString);
    // The length counts 16-bit code units, not bytes, so a reader has to take twice as many bytes.
    // A character outside the basic plane counts as two units.
    WriteLE(utf16.size(), 4);
    for (char16_t u : utf16) WriteLE(u, 2);
  }
}

void TaggedWriter::WriteBoolean(bool aValue) { WriteTag(aValue ? tags::kTrue : tags::kFalse); }

// These four words, in any letter case, become a bare tag without text, so they cannot be written
// as ordinary identifiers. Other names keep their spelling behind a one-byte length, which is why
// more than 255 bytes throws, before anything of the identifier is appended.
void TaggedWriter::WriteIdent(const std::string& aIdent) {
  if (SameTextNoCase(aIdent, "False")) return WriteTag(tags::kFalse);
  if (SameTextNoCase(aIdent, "True")) return WriteTag(tags::kTrue);
  if (SameTextNoCase(aIdent, "Null")) return WriteTag(tags::kNull);
  if (SameTextNoCase(aIdent, "nil")) return WriteTag(tags::kNil);
  if (aIdent.size() > 255) throw std::invalid_argument("identifier longer than 255 bytes");
  WriteTag(tags::kIdent);
  WriteLE(aIdent.size(), 1);
  WriteRaw(aIdent.data(), aIdent.size());
}

// Unlike WriteRaw, this form carries its own tag and a four-byte length, so the block can be read
// without knowing its size beforehand. An empty vector still writes both.
void TaggedWriter::WriteBytes(const std::vector<uint8_t>& aBytes) {
  WriteTag(tags::kBinary);
  WriteLE(aBytes.size(), 4);
  WriteRaw(aBytes);
}

// Puts the class name, preceded by its length in one byte, directly before the body. The name
// "ABC" with a 2-byte body gives 6 bytes: 3, then A, B, C, then the body.
std::vector<uint8_t> StoredFilterBytes(const std::string& aClassName, const std::vector<uint8_t>& aBody) {
  std::vector<uint8_t> out(1 + aClassName.size() + aBody.size());
  out[0] = static_cast<uint8_t>(aClassName.size());
  std::copy(aClassName.begin(), aClassName.end(), out.begin() + 1);
  std::copy(aBody.begin(), aBody.end(), out.begin() + 1 + static_cast<long>(aClassName.size()));
  return out;
}

namespace {

// Test and downcast in one step: the result is null for a null item or when IsA rejects the class.
// The writers below use it to pick the extra values of a derived class, and to pass optional parts
// on to Optional.
template <class T>
const T* As(const TnxDictionaryItem* aItem) {
  return aItem && aItem->IsA(T::StaticClass()) ? static_cast<const T*>(aItem) : nullptr;
}

// Methods that take a base class write its values first and then test for derived classes to
// append their tails. The class name is normally written by the caller and not by the body method,
// so a new call site has to see to it.
class DictionaryWriter {
public:
  DictionaryWriter(TaggedWriter& aOut, int32_t aVersion) : w(aOut), version(aVersion) {}

  // Common start of the descriptor bodies. The custom strings have no count; the list end marker
  // closes them, and both markers are written even when there are none.
  void Header(const TnxDictionaryItem& aItem) {
    w.WriteInteger(3);
    w.WriteListBegin();
    for (const auto& s : aItem.CustomStrings()) w.WriteString(s);
    w.WriteListEnd();
    w.WriteInteger(aItem.ID());
    w.WriteString(aItem.ConstraintName());
  }

  // Kept apart from the body because several callers put more values between the two: Files the
  // extension, Validations and CustomEntries a name, Key the field number.
  void ClassName(const TnxDictionaryItem& aItem) { w.WriteString(aItem.ClassName()); }

  // "Boolean; if True class name and body".
  template <class T>
  void Optional(const T* aPart, void (DictionaryWriter::*aBody)(const T&)) {
    // Written for a missing part too: the reader always finds the Boolean, and absence costs one
    // tag.
    w.WriteBoolean(aPart != nullptr);
    if (!aPart) return;
    // The name comes from the object, while the body method is chosen by the static type T. A
    // derived object therefore goes through the method of its base, which has to recognise it
    // itself.
    ClassName(*aPart);
    (this->*aBody)(*aPart);
  }

  void Locale(const TnxLocaleDescriptor& aLocale) {
    Header(aLocale);
    w.WriteInteger(aLocale.ldVersion);
    w.WriteInteger(static_cast<int32_t>(aLocale.ldLocale));
    w.WriteBoolean(aLocale.ldIgnoreKanaType);
    w.WriteBoolean(aLocale.ldIgnoreNonSpace);
    w.WriteBoolean(aLocale.ldIgnoreSymbols);
    w.WriteBoolean(aLocale.ldIgnoreWidth);
    w.WriteBoolean(aLocale.ldUseStringSort);
    w.WriteInteger(static_cast<int32_t>(aLocale.ldOverrideStorageCodepage));
    // The descriptor's own version governs this block, not the dictionary version. From 2 on, a
    // Boolean says whether the NLS record follows; below that even the Boolean is left out.
    if (aLocale.ldVersion >= 2) {
      w.WriteBoolean(aLocale.ldNLSVersionInfoBuild.has_value());
      if (aLocale.ldNLSVersionInfoBuild) {
        const TnxNLSVersionRecord& r = *aLocale.ldNLSVersionInfoBuild;
        w.WriteInteger(r.NLSVersion);
        w.WriteInteger(r.DefinedVersion);
        w.WriteInteger(r.EffectiveLocale);
        w.WriteBytes(std::vector<uint8_t>(r.CustomVersion, r.CustomVersion + 16));
      }
    }
  }

  // A missing locale still takes two values, the integer 1 and a False, so callers can pass null
  // without shifting what follows.
  void LocalePart(const TnxLocaleDescriptor* aLocale) {
    w.WriteInteger(1);
    Optional(aLocale, &DictionaryWriter::Locale);
  }

  // Leaves out the file extension. The callers write it first, since Legacy has to place one more
  // integer between extension and body.
  void File(const TnxFileDescriptor& aFile) {
    Header(aFile);
    w.WriteInteger(1);
    w.WriteString(aFile.fdDesc);
    w.WriteInteger(aFile.BlockSizeInBytes());
    w.WriteInteger(aFile.fdInitialSize);
    w.WriteInteger(aFile.fdGrowSize);
  }

  void Files(const TnxFilesDescriptor& aFiles) {
    Header(aFiles);
    w.WriteInteger(1);
    // The count comes first and replaces an end marker, so it must match the entries written by
    // the loop exactly.
    w.WriteInteger(aFiles.FileCount());
    for (int32_t i = 0; i < aFiles.FileCount(); ++i) {
      const TnxFileDescriptor& f = *aFiles.FileDescriptor(i);
      ClassName(f);
      w.WriteString(f.fdExtension);
      File(f);
    }
  }

  void Stream(const TnxBaseStreamDescriptor& aStream) {
    Header(aStream);
    w.WriteInteger(1);
    w.WriteString(aStream.bsdStreamEngine);
  }

  void BlockHeap(const TnxBaseBlockHeapDescriptor& aHeap) {
    Header(aHeap);
    w.WriteInteger(1);
    w.WriteString(aHeap.bbhdBlockHeapEngine);
  }

  // Reached from both Record and Blob, so a change here alters the two of them in every dictionary
  // version.
  void Heap(const TnxBaseHeapDescriptor& aHeap) {
    Header(aHeap);
    w.WriteInteger(2);
    w.WriteString(aHeap.bhdHeapEngine);
    Optional(aHeap.bhdBlockHeapDescriptor.get(), &DictionaryWriter::BlockHeap);
  }

  void Compression(const TnxBaseRecordCompressionDescriptor& aCompression) {
    Header(aCompression);
    w.WriteInteger(1);
    w.WriteString(aCompression.brcdRecordCompressionEngine);
  }

  void Record(const TnxBaseRecordDescriptor& aRecord) {
    Header(aRecord);
    w.WriteInteger(2);
    w.WriteString(aRecord.brdRecordEngine);
    w.WriteInteger(aRecord.brdFileNumber);
    // No flag announces this tail; only the class name that Optional wrote before the body tells
    // that it follows. Other record classes end after the file number.
    if (auto* heap = As<TnxHeapRecordDescriptor>(&aRecord)) {
      w.WriteInteger(3);
      Optional(heap->hrdHeapDescriptor.get(), &DictionaryWriter::Heap);
      Optional(heap->hrdRecordCompressionDescriptor.get(), &DictionaryWriter::Compression);
    }
  }

  void Blob(const TnxBaseBlobDescriptor& aBlob) {
    Header(aBlob);
    w.WriteInteger(2);
    w.WriteString(aBlob.bbdBlobEngine);
    w.WriteInteger(aBlob.bbdFileNumber);
    // Tail for heap BLOBs, recognised by the class name as in Record, but without a compression
    // part.
    if (auto* heap = As<TnxHeapBlobDescriptor>(&aBlob)) {
      w.WriteInteger(2);
      Optional(heap->hbdHeapDescriptor.get(), &DictionaryWriter::Heap);
    }
  }

  void AutoInc(const TnxBaseAutoIncDescriptor& aAutoInc) {
    Header(aAutoInc);
    w.WriteInteger(1);
    w.WriteString(aAutoInc.baidAutoIncEngine);
    w.WriteInteger(aAutoInc.baidFileNumber);
    if (auto* adv = As<TnxAdvAutoIncDescriptor>(&aAutoInc)) {
      w.WriteInteger(2);
      w.WriteInteger(adv->aaidInitialValue);
      w.WriteInteger(adv->aaidStep);
    }
  }

  void DefaultValue(const TnxBaseDefaultValueDescriptor& aDefault) {
    Header(aDefault);
    // The block opens with an identifier and is left out as a whole when the flag is off, so a
    // reader can tell from the next tag whether it is there.
    if (aDefault.bdvHasBDVD) {
      w.WriteIdent("BDVD");
      w.WriteInteger(1);
      w.WriteBoolean(aDefault.bdvApplyOnInsert);
      w.WriteBoolean(aDefault.bdvApplyOnModify);
      w.WriteBoolean(aDefault.bdvOverwriteNonNull);
      w.WriteBoolean(aDefault.bdvApplyAt.aaServer);
      w.WriteBoolean(aDefault.bdvApplyAt.aaClient);
    }
    if (auto* c = As<TnxConstDefaultValueDescriptor>(&aDefault)) {
      w.WriteInteger(1);
      // Copied without tag or length, so the vector must hold exactly the bytes that belong in the
      // stream.
      w.WriteRaw(c->cdvDefaultValue);
    }
  }

  void KeyField(const TnxKeyFieldDescriptor& aKeyField) {
    Header(aKeyField);
    w.WriteInteger(aKeyField.kfdVersion);
    w.WriteString(aKeyField.kfdDesc);
    w.WriteString(aKeyField.kfdKeyFieldEngine);
    w.WriteBoolean(aKeyField.kfdAscend);
    auto* ext = As<TnxExtTextKeyFieldDescriptor>(&aKeyField);
    // An extended text key of version 1 keeps its locale in its own tail, in a shorter form. The
    // flag steers both places where a locale can be written.
    bool inlineLocale = ext && ext->etkfVersion == 1;
    if (aKeyField.kfdVersion == 2) {
      // With an inline locale the common slot is still written, but as missing, so the locale is
      // not given twice and the values after it keep their place.
      LocalePart(inlineLocale ? nullptr : aKeyField.LocaleDescriptor());
      w.WriteInteger(aKeyField.kfdOverrideLengthBytes);
      w.WriteInteger(aKeyField.kfdOverrideLengthChars);
      w.WriteString(NullBehaviourIdentifier(aKeyField.kfdNullBehaviour));
    }
    // Not an alternative to the block below: an extended key that also passes as a text key writes
    // this tail first and its own afterwards.
    if (auto* text = As<TnxTextKeyFieldDescriptor>(&aKeyField)) {
      w.WriteInteger(1);
      w.WriteBoolean(text->tkfIgnoreCase);
    }
    if (ext) {
      w.WriteInteger(ext->etkfVersion);
      if (inlineLocale) {
        const TnxLocaleDescriptor* loc = ext->LocaleDescriptor();
        // Zero stands both for no locale and for a locale whose number is 0. The five flags follow
        // only a nonzero number, so the two writes have to use the same condition.
        w.WriteInteger(loc ? static_cast<int32_t>(loc->ldLocale) : 0);
        if (loc && loc->ldLocale != 0) {
          w.WriteBoolean(loc->ldIgnoreKanaType);
          w.WriteBoolean(loc->ldIgnoreNonSpace);
          w.WriteBoolean(loc->ldIgnoreSymbols);
          w.WriteBoolean(loc->ldIgnoreWidth);
          w.WriteBoolean(loc->ldUseStringSort);
        }
      } else {
        LocalePart(ext->LocaleDescriptor());
      }
    }
  }

  void Validation(const TnxBaseFieldValidationDescriptor& aValidation) {
    Header(aValidation);
    w.WriteInteger(1);
    w.WriteBoolean(aValidation.bvdApplyAt.aaServer);
    w.WriteBoolean(aValidation.bvdApplyAt.aaClient);
    w.WriteInteger(1);
    if (auto* mm = As<TnxMinMaxValidationDescriptor>(&aValidation)) {
      // An empty vector means that there is no lower bound and leaves just the False. A bound that
      // exists is copied as it stands, with no length of its own; the upper bound works the same
      // way.
      w.WriteBoolean(!mm->mmvdMin.empty());
      if (!mm->mmvdMin.empty()) w.WriteRaw(mm->mmvdMin);
      w.WriteBoolean(!mm->mmvdMax.empty());
      if (!mm->mmvdMax.empty()) w.WriteRaw(mm->mmvdMax);
      Optional<TnxKeyFieldDescriptor>(mm->mmvdKeyField.get(), &DictionaryWriter::KeyField);
    } else if (auto* nc = As<TnxNoChangeValidationDescriptor>(&aValidation)) {
      Optional<TnxKeyFieldDescriptor>(nc->ncvdKeyField.get(), &DictionaryWriter::KeyField);
    } else if (auto* sql = As<TnxSqlCheckValidationDescriptor>(&aValidation)) {
      w.WriteString(sql->scvdConstraint);
      w.WriteString(sql->scvdErrorMessage);
    }
  }

  void Validations(const TnxBaseValidationsDescriptor& aValidations) {
    Header(aValidations);
    w.WriteInteger(1);
    w.WriteInteger(aValidations.ValidationCount());
    for (int32_t i = 0; i < aValidations.ValidationCount(); ++i) {
      const TnxBaseFieldValidationDescriptor& v = *aValidations.ValidationDescriptor(i);
      ClassName(v);
      // The name belongs to the entry and not to the body, so Validation does not write it.
      w.WriteString(v.bvdName);
      Validation(v);
    }
  }

  void Field(const TnxFieldDescriptor& aField) {
    Header(aField);
    w.WriteInteger(3);
    w.WriteInteger(aField.Offset());
    w.WriteInteger(aField.Length());
    Optional(As<TnxBaseDefaultValueDescriptor>(aField.DefaultValue()), &DictionaryWriter::DefaultValue);
    w.WriteBoolean(aField.NoClientAccess());
    // The cast relies on FindPart giving back either null or an item of the class asked for. Null
    // is fine, as LocalePart writes it as missing.
    LocalePart(static_cast<const TnxLocaleDescriptor*>(aField.FindPart(TnxLocaleDescriptor::StaticClass())));
    Optional(As<TnxBaseValidationsDescriptor>(aField.Validations()), &DictionaryWriter::Validations);
  }

  // Shared by Fields and Legacy, so its layout is the same in all dictionary versions. The values
  // here come ahead of the field's header, which Field writes.
  void FieldList(const TnxFieldsDescriptor& aFields) {
    w.WriteInteger(aFields.FieldCount());
    for (int32_t i = 0; i < aFields.FieldCount(); ++i) {
      const TnxFieldDescriptor& f = *aFields.FieldDescriptor(i);
      w.WriteString("TnxFieldDescriptor");
      w.WriteString(f.Name());
      w.WriteString(f.Desc());
      // The type goes out as its identifier text, not as a number, so renumbering the enumeration
      // would not change the stream.
      w.WriteString(std::string(nxFieldTypeIdentifier(f.Type())));
      w.WriteInteger(f.Units());
      w.WriteInteger(f.DecPl());
      w.WriteBoolean(f.Required());
      Field(f);
    }
  }

  void Fields(const TnxFieldsDescriptor& aFields) {
    Header(aFields);
    w.WriteInteger(2);
    FieldList(aFields);
    w.WriteInteger(aFields.LogRecLen());
    w.WriteInteger(aFields.LogRecLenAlign());
    Optional(As<TnxBaseValidationsDescriptor>(aFields.Validations()), &DictionaryWriter::Validations);
  }

  void Key(const TnxBaseKeyDescriptor& aKey) {
    Header(aKey);
    // Optional block in front of the part that depends on the key class. A filter is announced by
    // a Boolean, then its size, then its bytes; an empty filter leaves only the False.
    if (aKey.bkdHasBKD) {
      w.WriteIdent("BKD");
      w.WriteInteger(1);
      w.WriteBoolean(!aKey.bkdStoredFilter.empty());
      if (!aKey.bkdStoredFilter.empty()) {
        w.WriteInteger(static_cast<int32_t>(aKey.bkdStoredFilter.size()));
        w.WriteRaw(aKey.bkdStoredFilter);
      }
    }
    if (auto* comp = As<TnxCompKeyDescriptor>(&aKey)) {
      w.WriteInteger(1);
      w.WriteInteger(comp->KeyFieldCount());
      // Each entry is class name, field number, body. The number stands outside KeyField because
      // validations use that method too, and they write no field number.
      for (const auto& kf : comp->ckdKeyFields) {
        ClassName(*kf);
        w.WriteInteger(kf->kfdFieldNumber);
        KeyField(*kf);
      }
      // This class adds one more integer after the complete composite key. The test sits inside
      // the composite branch, so it extends that layout and does not replace it.
      if (As<TnxNoNullCompKeyDescriptor>(&aKey)) w.WriteInteger(1);
    } else if (auto* ba = As<TnxBitArrayTokenKeyDescriptor>(&aKey)) {
      w.WriteInteger(1);
      w.WriteInteger(ba->batkdMaxTokenSize);
      w.WriteBoolean(ba->batkdPerFieldIndex);
      w.WriteBoolean(ba->batkdReverse);
      w.WriteInteger(ba->batkdLocale);
      w.WriteInteger(ba->batkdFlags);
    } else if (auto* mi = As<TnxMainIndexTokenKeyDescriptor>(&aKey)) {
      w.WriteInteger(mi->mitkdVersion);
      w.WriteInteger(mi->mitkdMaxTokenSize);
      w.WriteInteger(mi->mitkdLocale);
      w.WriteInteger(mi->mitkdFlags);
      if (mi->mitkdVersion == 2) w.WriteBoolean(mi->mitkdIncludeLocation);
    } else {
      w.WriteInteger(1);  // reference key
    }
  }

  void Index(const TnxIndexDescriptor& aIndex) {
    Header(aIndex);
    w.WriteInteger(aIndex.idVersion);
    w.WriteString(aIndex.idIndexEngine);
    w.WriteString(aIndex.idDesc);
    // Version 1 has room for a Boolean only: idAll becomes True and any other setting False. Later
    // versions store the setting itself as an integer.
    if (aIndex.idVersion == 1) w.WriteBoolean(aIndex.idDups == idAll);
    else w.WriteInteger(aIndex.idDups);
    Key(*aIndex.idKeyDescriptor);
  }

  void IndexList(const TnxBaseIndicesDescriptor& aIndices) {
    w.WriteInteger(aIndices.IndexCount());
    for (int32_t i = 0; i < aIndices.IndexCount(); ++i) {
      const TnxIndexDescriptor& index = *aIndices.IndexDescriptor(i);
      ClassName(index);
      // Key writes no class name, so it is given here, right after that of the index and well
      // before the key body. The key descriptor must exist, as there is no flag for a missing one.
      ClassName(*index.idKeyDescriptor);
      w.WriteString(index.idName);
      w.WriteInteger(index.idFileNumber);
      Index(index);
    }
  }

  // The part common to the main indexes and those of a full-text descriptor. MainIndices adds the
  // default index after it.
  void IndicesBase(const TnxBaseIndicesDescriptor& aIndices) {
    Header(aIndices);
    w.WriteInteger(1);
    w.WriteString(aIndices.IndicesEngine);
    IndexList(aIndices);
  }

  void MainIndices(const TnxMainIndicesDescriptor& aIndices) {
    IndicesBase(aIndices);
    w.WriteInteger(1);
    w.WriteInteger(aIndices.midDefaultIndex);
  }

  // --- optional descriptors --------------------------------------------------------------------

  void TargetCursor(const TnxBaseTargetCursorDescriptor& aCursor) {
    Header(aCursor);
    w.WriteInteger(1);
    if (auto* t = As<TnxTableTargetCursorDescriptor>(&aCursor)) {
      w.WriteInteger(t->ttcVersion);
      w.WriteString(t->ttcTableName);
      if (t->ttcVersion == 2) w.WriteString(t->ttcPassword);
    } else if (auto* r = As<TnxRelativeTargetCursorDescriptor>(&aCursor)) {
      w.WriteInteger(1);
      w.WriteString(r->rtcTableName);
    } else {
      w.WriteInteger(1);
    }
  }

  void Reference(const TnxReferenceDescriptor& aRef) {
    Header(aRef);
    w.WriteInteger(1);
    TargetCursor(*aRef.rdTargetCursor);
    w.WriteString(aRef.rdTargetIndex);
    // Sources and actions are lists without a count, closed by the end marker alone. Each entry
    // goes by its own version, and the skip-on-null flag exists only from version 2 on.
    w.WriteListBegin();
    for (const auto& s : aRef.rdSources) {
      ClassName(*s);
      Header(*s);
      w.WriteInteger(s->bsdVersion);
      if (s->bsdVersion >= 2) w.WriteBoolean(s->bsdSkipOnNull);
      if (auto* fs = As<TnxFieldSourceDescriptor>(s.get())) {
        w.WriteInteger(1);
        w.WriteInteger(fs->fsdFieldNumber);
      }
    }
    w.WriteListEnd();
    w.WriteListBegin();
    for (const auto& a : aRef.rdActions) {
      ClassName(*a);
      Header(*a);
      w.WriteInteger(a->badVersion);
      if (a->badVersion >= 2) w.WriteBoolean(a->badSkipOnNull);
      w.WriteInteger(1);
    }
    w.WriteListEnd();
  }

  // Shared start of token filters, extractors and token indexes. The number comes last, after
  // three fixed integers.
  void Numbered(const TnxNumberedFulltextIndexDictionaryItem& aItem) {
    Header(aItem);
    w.WriteInteger(1);
    w.WriteInteger(1);
    w.WriteInteger(1);
    w.WriteInteger(aItem.nfidiNumber);
  }

  void TokenFilter(const TnxBaseTokenFilterDescriptor& aFilter) {
    Numbered(aFilter);
    w.WriteInteger(1);  // token source
    w.WriteInteger(1);  // filter base
    // A hub holds further filters, and each is written by this same method, so hubs may nest. The
    // list markers delimit each level.
    if (auto* hub = As<TnxTokenFilterHubDescriptor>(&aFilter)) {
      w.WriteInteger(1);
      w.WriteListBegin();
      for (const auto& e : hub->tfhdTokenFilters) {
        w.WriteString(e.Name);
        ClassName(*e.Item);
        TokenFilter(*e.Item);
      }
      w.WriteListEnd();
    } else if (auto* sep = As<TnxBaseSeparatorTokenFilterDescriptor>(&aFilter)) {
      w.WriteInteger(1);
      w.WriteInteger(sep->bstfsSeparatorDistance);
      w.WriteInteger(1);
      // The separator is either one character, written as an integer, or a set of categories,
      // written as 7 raw bytes without tag or length.
      if (auto* wc = As<TnxWideCharSeparatorTokenFilterDescriptor>(&aFilter)) w.WriteInteger(wc->wcstfsSeparatorChar);
      else w.WriteRaw(As<TnxCategorySeparatorTokenFilterDescriptor>(&aFilter)->cstfsSeparatorCategories, 7);
    } else if (As<TnxBaseLocaleMappingTokenFilterDescriptor>(&aFilter)) {
      w.WriteInteger(1);
      if (auto* c = As<TnxCustomLocaleMappingTokenFilterDescriptor>(&aFilter)) {
        w.WriteInteger(1);
        w.WriteInteger(c->clmtfdFlags);
      }
    } else if (As<TnxBaseFoldStringTokenFilterDescriptor>(&aFilter)) {
      w.WriteInteger(1);
      if (auto* c = As<TnxCustomFoldStringTokenFilterDescriptor>(&aFilter)) {
        w.WriteInteger(1);
        w.WriteInteger(c->cfstfdFlags);
      }
    } else if (auto* sr = As<TnxStringReplaceTokenFilterDescriptor>(&aFilter)) {
      w.WriteInteger(1);
      // This list has both a count and list markers, unlike the hub list above, so the two have to
      // agree.
      w.WriteInteger(static_cast<int32_t>(sr->srtfdItems.size()));
      w.WriteListBegin();
      for (const auto& item : sr->srtfdItems) {
        w.WriteString(item.srtfiOldPattern);
        w.WriteString(item.srtfiNewPattern);
        w.WriteInteger(item.srtfiReplaceKind);
        w.WriteBoolean(item.srtfiIgnoreCase);
      }
      w.WriteListEnd();
    }
  }

  // The places that call this have no Boolean to mark a missing hub. A null pointer is therefore
  // written as an empty temporary hub, which gives a full body with an empty list.
  void FilterHubOf(const TnxTokenFilterHubDescriptor* aHub) {
    if (aHub) return TokenFilter(*aHub);
    TnxTokenFilterHubDescriptor empty(nullptr);
    TokenFilter(empty);
  }

  void TokenExtractor(const TnxBaseTokenExtractorDescriptor& aExtractor) {
    Numbered(aExtractor);
    w.WriteInteger(1);  // token source
    w.WriteInteger(1);  // extractor base
    // The extractor's own filters come before its class-specific tail, also for each extractor
    // nested in a hub.
    FilterHubOf(aExtractor.btedTokenFilterHub.get());
    w.WriteInteger(1);
    if (auto* hub = As<TnxTokenExtractorHubDescriptor>(&aExtractor)) {
      w.WriteListBegin();
      for (const auto& e : hub->tehdTokenExtractors) {
        w.WriteString(e.Name);
        ClassName(*e.Item);
        TokenExtractor(*e.Item);
      }
      w.WriteListEnd();
    } else if (auto* f = As<TnxFieldTokenExtractorDescriptor>(&aExtractor)) {
      w.WriteInteger(f->ftedFieldNumber);
    }
  }

  void TokenIndex(const TnxBaseTokenIndexDescriptor& aIndex) {
    Numbered(aIndex);
    w.WriteInteger(1);
    FilterHubOf(aIndex.btidTokenFilterHub.get());
    w.WriteInteger(1);
    if (auto* hub = As<TnxTokenIndexHubDescriptor>(&aIndex)) {
      w.WriteListBegin();
      for (const auto& e : hub->tihdTokenIndexes) {
        w.WriteString(e.Name);
        ClassName(*e.Item);
        TokenIndex(*e.Item);
      }
      w.WriteListEnd();
    } else if (auto* ba = As<TnxBitArrayTokenIndexDescriptor>(&aIndex)) {
      w.WriteInteger(ba->batidMaxTokenSize);
      w.WriteBoolean(ba->batidPerFieldIndex);
      w.WriteBoolean(ba->batidPerLocationIndex);
      w.WriteBoolean(ba->batidSegmentIndex);
    } else if (auto* mi = As<TnxMainIndexTokenIndexDescriptor>(&aIndex)) {
      w.WriteInteger(mi->mitidMainIndexNumber);
      w.WriteBoolean(mi->mitidIgnoreCase);
    }
  }

  // The three hubs come in fixed order: extractors, filters, token indexes. None has a class name
  // or a presence flag, so a missing one is replaced by an empty hub to keep the positions.
  void FulltextIndex(const TnxFulltextIndexDescriptor& aIndex) {
    Header(aIndex);
    w.WriteInteger(1);
    w.WriteInteger(1);
    if (aIndex.fidTokenExtractorHub) TokenExtractor(*aIndex.fidTokenExtractorHub);
    else { TnxTokenExtractorHubDescriptor empty(nullptr); TokenExtractor(empty); }
    FilterHubOf(aIndex.fidTokenFilterHub.get());
    if (aIndex.fidTokenIndexHub) TokenIndex(*aIndex.fidTokenIndexHub);
    else { TnxTokenIndexHubDescriptor empty(nullptr); TokenIndex(empty); }
  }

  void Custom(const TnxBaseCustomDescriptor& aCustom) {
    Header(aCustom);
    if (auto* ri = As<TnxRefIntegrityDescriptor>(&aCustom)) {
      w.WriteInteger(1);
      w.WriteListBegin();
      for (const auto& ref : ri->ridReferences) {
        ClassName(*ref);
        // The class name of the target cursor is written ahead of the whole reference, while its
        // body follows inside Reference. The cursor must exist, as no flag covers a missing one.
        ClassName(*ref->rdTargetCursor);
        Reference(*ref);
      }
      w.WriteListEnd();
    } else if (auto* audit = As<TnxAuditDescriptor>(&aCustom)) {
      w.WriteInteger(audit->adVersion);
      // The markers enclose plain Booleans here: one in version 1, and a second in version 2 for
      // the BLOB fields.
      w.WriteListBegin();
      w.WriteBoolean(audit->adUseAudit);
      if (audit->adVersion == 2) w.WriteBoolean(audit->adIncludeBlobFields);
      w.WriteListEnd();
    } else if (auto* ft = As<TnxFulltextDescriptor>(&aCustom)) {
      w.WriteInteger(1);
      w.WriteListBegin();
      for (const auto& index : ft->ftdFulltextIndices) {
        ClassName(*index);
        w.WriteString(index->fidName);
        w.WriteInteger(index->fidLocationIndexNumber);
        FulltextIndex(*index);
      }
      w.WriteListEnd();
      // Storage for the full-text data follows the closed list. Both parts are optional and reuse
      // the writers of the table's own BLOB and index descriptors.
      Optional(ft->ftdBlobDescriptor.get(), &DictionaryWriter::Blob);
      Optional(ft->ftdIndicesDescriptor.get(), &DictionaryWriter::IndicesBase);
    }
  }

  // Kept apart from CustomList because Legacy writes the same entries without the header and
  // integer in front.
  void CustomEntries(const TnxCustomDescsDescriptor& aList) {
    w.WriteInteger(aList.CustomCount());
    for (int32_t i = 0; i < aList.CustomCount(); ++i) {
      const TnxBaseCustomDescriptor& c = *aList.CustomDescriptor(i);
      ClassName(c);
      w.WriteString(c.bcdName);
      Custom(c);
    }
  }

  void CustomList(const TnxCustomDescsDescriptor& aList) {
    Header(aList);
    w.WriteInteger(1);
    CustomEntries(aList);
  }

  void Tables(const TnxTablesDescriptor& aTables) {
    Header(aTables);
    w.WriteInteger(1);
    w.WriteInteger(aTables.TableCount());
    for (int32_t i = 0; i < aTables.TableCount(); ++i) {
      const TnxNestedTableDescriptor& t = *aTables.TableDescriptor(i);
      ClassName(t);
      w.WriteString(t.ntdName);
      // Table calls Tables again for the nested table, so nesting can go to any depth. It ends at
      // a table whose count is 0.
      Table(t);
    }
  }

  void Table(const TnxBaseTableDescriptor& aTable) {
    Header(aTable);
    w.WriteInteger(1);
    w.WriteIdent("LocaleDescriptor");
    LocalePart(aTable.LocaleDescriptor());
    w.WriteIdent("RecordDescriptor");
    Optional(aTable.tdRecordDescriptor.get(), &DictionaryWriter::Record);
    w.WriteIdent("BlobDescriptor");
    Optional(aTable.tdBlobDescriptor.get(), &DictionaryWriter::Blob);
    w.WriteIdent("FieldsDescriptor");
    // The fields are mandatory, so the flag is a constant True and the descriptor is used without
    // a null test. The same holds for the custom descriptors and nested tables further down.
    w.WriteBoolean(true);
    w.WriteString("TnxFieldsDescriptor");
    Fields(*aTable.tdFieldsDescriptor);
    w.WriteIdent("IndicesDescriptor");
    Optional(aTable.tdIndicesDescriptor.get(), &DictionaryWriter::MainIndices);
    w.WriteIdent("AutoIncDescriptor");
    Optional(aTable.tdAutoIncDescriptor.get(), &DictionaryWriter::AutoInc);
    w.WriteIdent("CustomDescsDescriptor");
    w.WriteBoolean(true);
    ClassName(*aTable.tdCustomDescsDescriptor);
    CustomList(*aTable.tdCustomDescsDescriptor);
    w.WriteIdent("TablesDescriptor");
    w.WriteBoolean(true);
    ClassName(*aTable.tdTablesDescriptor);
    Tables(*aTable.tdTablesDescriptor);
  }

  // Layout for versions below 3. The stream, auto-increment and index engines appear by name only,
  // with the default name for a missing descriptor. Nested tables, the table's locale and the
  // current ID are not written.
  void Legacy(const TnxDataDictionary& aDict) {
    w.WriteString(aDict.ddStreamDescriptor ? aDict.ddStreamDescriptor->bsdStreamEngine : kDefaultEngineName);
    w.WriteString(aDict.tdAutoIncDescriptor ? aDict.tdAutoIncDescriptor->baidAutoIncEngine : kDefaultEngineName);
    w.WriteString(aDict.tdIndicesDescriptor ? aDict.tdIndicesDescriptor->IndicesEngine : kDefaultEngineName);
    w.WriteIdent("RecordDescriptor");
    Optional(aDict.tdRecordDescriptor.get(), &DictionaryWriter::Record);
    w.WriteIdent("BlobDescriptor");
    Optional(aDict.tdBlobDescriptor.get(), &DictionaryWriter::Blob);
    w.WriteIdent("FileDescriptor");
    const TnxFilesDescriptor& files = aDict.Files();
    w.WriteInteger(files.FileCount());
    for (int32_t i = 0; i < files.FileCount(); ++i) {
      const TnxFileDescriptor& f = *files.FileDescriptor(i);
      ClassName(f);
      w.WriteString(f.fdExtension);
      // File 0 gets 0, the file named by the BLOB descriptor gets 2 and the others 1. With three
      // files and BLOBs in file 2 the kinds are 0, 1, 2; BLOBs kept in file 0 leave it at 0.
      int32_t kind = i == 0 ? 0 : (aDict.tdBlobDescriptor && aDict.tdBlobDescriptor->bbdFileNumber == i) ? 2 : 1;
      w.WriteInteger(kind);
      File(f);
    }
    w.WriteIdent("FieldDescriptor");
    FieldList(aDict.Fields());
    w.WriteIdent("IndexDescriptor");
    if (aDict.tdIndicesDescriptor) {
      IndexList(*aDict.tdIndicesDescriptor);
      w.WriteInteger(aDict.tdIndicesDescriptor->midDefaultIndex);
    } else {
      // Without index descriptors the section still has its two values, a count of 0 and -1 as the
      // default index.
      w.WriteInteger(0);
      w.WriteInteger(-1);
    }
    w.WriteInteger(aDict.Fields().LogRecLen());
    if (version == 2) w.WriteInteger(aDict.Fields().LogRecLenAlign());
    w.WriteIdent("CustomDescriptor");
    CustomEntries(*aDict.tdCustomDescsDescriptor);
  }

  void Dictionary(const TnxDataDictionary& aDict) {
    w.WriteIdent(kDictionaryMagic);
    w.WriteInteger(version);
    std::string sig = aDict.HeaderSignature;
    // The signature takes exactly four raw bytes without a tag. A shorter one is filled up with
    // zero bytes, "AB" becoming 41 42 00 00, and a longer one is cut.
    sig.resize(4, '\0');
    w.WriteRaw(sig.data(), 4);
    w.WriteString(aDict.EncryptionEngine);
    if (version >= 3) {
      if (version == 4) w.WriteBoolean(aDict.ddUseByteOrderForWideString);
      w.WriteIdent("StreamDescriptor");
      Optional(aDict.ddStreamDescriptor.get(), &DictionaryWriter::Stream);
      w.WriteIdent("FilesDescriptor");
      w.WriteBoolean(true);
      ClassName(aDict.Files());
      Files(aDict.Files());
      // The dictionary is itself passed as a table here, so the top level and nested tables share
      // one layout.
      Table(aDict);
      w.WriteIdent("CurrentID");
      w.WriteInteger(aDict.ddCurrentID);
    } else {
      Legacy(aDict);
    }
    // The same identifier closes the stream, in both layouts, so a reader that has lost its place
    // can notice it here.
    w.WriteIdent(kDictionaryMagic);
  }

private:
  // Held by reference: the TaggedWriter must outlive this object and collects the output of every
  // nested call.
  TaggedWriter& w;
  // Tested only in Dictionary and Legacy; the descriptors below them go by their own version
  // fields.
  int32_t version;
};

}  // namespace

std::vector<uint8_t> WriteDictionary(const TnxDataDictionary& aDictionary, int32_t aVersion) {
  // Checked before any output exists, so the writer never sees a version for which it has no
  // layout.
  if (aVersion < kDictionaryVersionMin || aVersion > kDictionaryVersionMax)
    throw std::invalid_argument("dictionary version out of range");
  TaggedWriter out;
  DictionaryWriter(out, aVersion).Dictionary(aDictionary);
  return out.TakeBytes();
}

// The whole dictionary is built in memory first, so an exception while serialising leaves the
// target stream untouched.
void WriteToStream(const TnxDataDictionary& aDictionary, TnxOutputStream& aStream, int32_t aVersion) {
  std::vector<uint8_t> bytes = WriteDictionary(aDictionary, aVersion);
  aStream.Write(bytes.data(), bytes.size());
}

}  // namespace testkit
