'use strict';
// When two account names count as the same: a user picks an account by its
// name on the page, so two names that read alike would let one stand in for
// the other. The key folds case (ÄRGER and ärger), compatibility forms
// (full-width and mathematical letters) and the Cyrillic and Greek letters
// that are drawn like Latin ones (Cаsh with a Cyrillic а and Cash).

// Lower-case letters after folding, each with the Latin letter it looks like.
const LOOKALIKES = new Map(Object.entries({
  // Cyrillic
  'а': 'a', 'в': 'b', 'ь': 'b', 'е': 'e', 'ё': 'ë', 'һ': 'h', 'н': 'h', 'і': 'i', 'ї': 'ï', 'ј': 'j',
  'к': 'k', 'ӏ': 'l', 'м': 'm', 'о': 'o', 'р': 'p', 'ԛ': 'q', 'ѕ': 's', 'с': 'c', 'т': 't',
  'у': 'y', 'ү': 'y', 'ԝ': 'w', 'х': 'x', 'ԁ': 'd',
  // Greek
  'α': 'a', 'β': 'b', 'ε': 'e', 'η': 'h', 'ι': 'i', 'κ': 'k', 'μ': 'm', 'ν': 'v', 'ο': 'o',
  'ρ': 'p', 'τ': 't', 'υ': 'u', 'χ': 'x', 'γ': 'y', 'ζ': 'z', 'ω': 'w',
  // Latin letters drawn like others
  'ı': 'i', 'ɑ': 'a', 'ɡ': 'g', 'ʏ': 'y',
}));

// Full case folding as far as JavaScript offers it: upper-casing first turns
// ß into SS and ligatures into their letters, lower-casing then folds the rest.
function fold(text) {
  return text.normalize('NFKC').toUpperCase().toLowerCase().normalize('NFKC');
}

function nameKey(name) {
  let key = '';
  for (const c of fold(name)) key += LOOKALIKES.get(c) ?? c;
  return key;
}

module.exports = { nameKey };
