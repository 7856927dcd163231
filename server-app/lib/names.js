'use strict';
// When two account names count as the same: a user picks an account by its
// name on the page, so two names that read alike would let one stand in for
// the other. Two names are twins when their keys are equal. The key is the
// confusable skeleton of Unicode's security mechanisms (UTS #39) of the name
// as typed, then folded for case and compatibility forms, and skeletonized
// once more: ÄRGER meets ärger, SaIes (a capital I) meets Sales, Cаsh (a
// Cyrillic а) and Ꮯash (Cherokee) meet Cash, Owner´s (an acute accent) meets
// Owner's, and a decomposed Cyrillic е with an acute accent meets the é of
// Café.

// The consortium's confusables.txt as the unhomoglyph package ships it: each
// character with the prototype it is drawn like. The package's own replacing
// function is not used: a skeleton decomposes before and after the mapping,
// which it does not. Finding and reading the table takes some 20 ms under
// Wine, so that waits for the first name to compare rather than delaying the
// server's start. Only the table's own properties count as mappings.
let prototypes = null;
// Names are kept composed (NFC), and composing turns a few of the table's
// characters into others, or into two (ώ of U+1F7D into the ώ of U+03CE;
// the Hebrew alef with qamats of U+FB2F into alef and qamats): each such
// form stands for the character it came from, where the table has none of
// its own. By the text they are spelled with; at most two characters long.
let composedForms = null;

function loadTable() {
  prototypes = require('unhomoglyph/data.json');
  composedForms = new Map();
  for (const [source, prototype] of Object.entries(prototypes)) {
    const composed = source.normalize('NFC');
    if (composed !== source && !Object.hasOwn(prototypes, composed)) composedForms.set(composed, prototype);
  }
}

function prototypeOf(c) {
  if (!prototypes) loadTable();
  return Object.hasOwn(prototypes, c) ? prototypes[c] : c;
}

// Each character of the text as typed replaced by its prototype, a composed
// form by the prototype of the character it stands for.
function mapTyped(text) {
  if (!prototypes) loadTable();
  const chars = [...text];
  let out = '';
  for (let i = 0; i < chars.length; i += 1) {
    const pair = i + 1 < chars.length ? composedForms.get(chars[i] + chars[i + 1]) : undefined;
    if (pair !== undefined) {
      out += pair;
      i += 1;
    } else {
      out += composedForms.get(chars[i]) ?? prototypeOf(chars[i]);
    }
  }
  return out;
}

const IGNORABLE = /\p{Default_Ignorable_Code_Point}/u;

// skeleton(X) of UTS #39: decomposed (NFD), without default-ignorable
// characters (the variation selector of an emoji draws nothing of its own),
// each character replaced by its prototype, and decomposed again. The table
// also maps a thousand composed characters as they stand (ȧ is drawn like
// å, ơ like o'), which decomposing first would pass by (to a and a dot):
// those are mapped as typed before anything else.
function skeleton(text) {
  let out = '';
  for (const c of mapTyped(text).normalize('NFD')) {
    if (!IGNORABLE.test(c)) out += prototypeOf(c);
  }
  return out.normalize('NFD');
}

// Full case folding as far as JavaScript offers it, with the compatibility
// forms (full-width and mathematical letters) folded too: upper-casing first
// turns ß into SS and ligatures into their letters, lower-casing then folds
// the rest.
function fold(text) {
  return text.normalize('NFKC').toUpperCase().toLowerCase();
}

// The skeleton of the name as typed goes first: folding or a compatibility
// form first would turn some characters into others that the table maps
// elsewhere or not at all (the acute accent ´ into a space and a combining
// accent, not the apostrophe it is drawn like), and the capital I of SaIes
// must still stand for an l. Folding then makes CASH meet Cash, and the last
// skeleton maps what folding made (the m of a capital M, drawn like rn; the
// 1 of a ¹).
function key(name) {
  return skeleton(fold(skeleton(name)));
}

// Keys of names seen lately: a new name is compared with every account's,
// and an account's name rarely changes.
const seen = new Map();
const SEEN_MAX = 4096;

function nameKey(name) {
  let k = seen.get(name);
  if (k === undefined) {
    k = key(name);
    if (seen.size >= SEEN_MAX) seen.clear();
    seen.set(name, k);
  }
  return k;
}

// Digits of any script alone (2024, １２, ١٢, ①) read as a number, and an
// entry names its accounts by number or by name.
function readsAsNumber(name) {
  return /^\p{Nd}+$/u.test(name.normalize('NFKC'));
}

module.exports = { nameKey, readsAsNumber };
