'use strict';
// Checks of what users type. Each parser returns the clean value or throws an
// InputError whose message is shown to the user as it is.

class InputError extends Error {}

// Up to 999,999,999.99: large enough for small-business books.
const AMOUNT = /^([0-9]{1,9})(?:[.,]([0-9]{1,2}))?$/;

// The largest sum of cents the books keep exact: JavaScript numbers hold every
// integer up to here, and SQLite's sums stay far inside its 64-bit range.
const MAX_SUM_CENTS = Number.MAX_SAFE_INTEGER;

// Characters that would make a name or a description look other than it is:
// controls (line breaks and tabs included), format characters (bidirectional
// overrides, zero-width ones, soft hyphens), lone surrogates, line and
// paragraph separators, private-use characters (drawn by whatever font
// claims them), unassigned code points and noncharacters (drawn as nothing
// or a box, and perhaps as something else by a later Unicode), the other
// invisible ones (fillers, the combining grapheme joiner) and the characters
// drawn blank although they are none of these (the braille blank, the
// musical null notehead). A variation selector
// is taken only where it chooses how an emoji is drawn: right after an emoji,
// and after a digit, # or * only as the start of a keycap (1, U+FE0F, U+20E3).
// Anywhere else it hides in the text.
const HIDDEN = new RegExp([
  String.raw`[\p{Cc}\p{Cf}\p{Cs}\p{Co}\p{Cn}\p{Zl}\p{Zp}\u2800\u{1D159}]`,
  String.raw`(?![\uFE0E\uFE0F])\p{Default_Ignorable_Code_Point}`,
  String.raw`(?<!\p{Emoji})[\uFE0E\uFE0F]`,
  String.raw`(?<=[0-9#*])[\uFE0E\uFE0F](?!\u20E3)`,
].join('|'), 'u');

// More marks on one character than any language stacks, which draw over
// the lines around them or hide what is beneath (UTS #39, 5.4: more than
// four nonspacing marks in a row), counted on the decomposed text.
const STACKED_MARKS = /[\p{Mn}\p{Me}]{5}/u;

// Values arrive from a web form (always text) or from JSON (any type). Only
// text and plain numbers are taken as they are; anything else is refused
// here, so that no object's own conversion ever runs.
function textOf(value, what) {
  if (value === undefined || value === null) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  throw new InputError(`The ${what} must be given as text.`);
}

function parseAmount(value) {
  const text = textOf(value, 'amount').trim().replace(/^\+/, '');
  const m = AMOUNT.exec(text);
  if (!m) throw new InputError('Enter the amount as a number with at most two decimals, such as 12.50.');
  const cents = Number(m[1]) * 100 + Number((m[2] ?? '').padEnd(2, '0'));
  if (cents <= 0) throw new InputError('The amount must be more than zero.');
  return cents;
}

function parseDate(value) {
  const text = textOf(value, 'date').trim();
  const m = /^([0-9]{4})-([0-9]{2})-([0-9]{2})$/.exec(text);
  // A round trip through Date rejects days such as 2024-02-30.
  const day = m && new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  if (!m || Number(m[1]) < 1900 || day.toISOString().slice(0, 10) !== text) {
    throw new InputError('Enter the date as YYYY-MM-DD, such as 2024-03-31.');
  }
  return text;
}

// Text as it is stored: composed (NFC), with runs of spaces of any width made
// one ordinary space.
function parseText(value, what, maxLength) {
  const raw = textOf(value, what);
  if (HIDDEN.test(raw)) throw new InputError(`The ${what} holds characters that cannot be shown.`);
  if (STACKED_MARKS.test(raw.normalize('NFD'))) {
    throw new InputError(`The ${what} stacks more than four accents or other marks on one character.`);
  }
  const text = raw.normalize('NFC').replace(/\s+/g, ' ').trim();
  if (!text) throw new InputError(`Enter a ${what}.`);
  if ([...text].length > maxLength) throw new InputError(`The ${what} can be at most ${maxLength} characters long.`);
  return text;
}

function parseKind(value, kinds) {
  const text = textOf(value, 'account type').trim().toLowerCase();
  if (!kinds.includes(text)) throw new InputError(`The account type must be one of: ${kinds.join(', ')}.`);
  return text;
}

// Cents as text with two decimals and thousands separators: 123456 -> "1,234.56".
function formatCents(cents) {
  const sign = cents < 0 ? '-' : '';
  const abs = Math.abs(cents);
  const whole = String(Math.floor(abs / 100)).replace(/\B(?=([0-9]{3})+$)/g, ',');
  return `${sign}${whole}.${String(abs % 100).padStart(2, '0')}`;
}

module.exports = { InputError, MAX_SUM_CENTS, HIDDEN, textOf, parseAmount, parseDate, parseText, parseKind, formatCents };
