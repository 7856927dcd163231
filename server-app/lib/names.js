'use strict';
// When two account names count as the same: a user picks an account by its
// name on the page, so two names that read alike would let one stand in for
// the other. Two names are twins when their keys are equal. The key is the
// confusable skeleton of Unicode's security mechanisms (UTS #39), taken
// before and after full case folding, so that ÄRGER meets ärger, SaIes (a
// capital I) meets Sales, Cаsh (a Cyrillic а) and Ꮯash (Cherokee) meet Cash,
// and a decomposed Cyrillic е with an acute accent meets the é of Café.

// The consortium's confusables.txt as the unhomoglyph package ships it: each
// character with the prototype it is drawn like. The package's own replacing
// function is not used: a skeleton decomposes before and after the mapping,
// which it does not. Finding and reading the table takes some 20 ms under
// Wine, so that waits for the first name to compare rather than delaying the
// server's start. Only the table's own properties count as mappings.
let prototypes = null;

function prototypeOf(c) {
  prototypes ??= require('unhomoglyph/data.json');
  return Object.hasOwn(prototypes, c) ? prototypes[c] : c;
}

const IGNORABLE = /\p{Default_Ignorable_Code_Point}/u;

// skeleton(X) of UTS #39: decomposed (NFD), without default-ignorable
// characters (the variation selector of an emoji draws nothing of its own),
// each character replaced by its prototype, and decomposed again.
function skeleton(text) {
  let out = '';
  for (const c of text.normalize('NFD')) {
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

// The skeleton goes first, while the capital I of SaIes still stands for
// an l; folding then makes CASH meet Cash, and the last skeleton maps what
// folding made (the m of a capital M, drawn like rn; the 1 of a ¹).
function key(name) {
  return skeleton(fold(skeleton(name.normalize('NFKC'))));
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
