'use strict';
// Checks of what users type. Each parser returns the clean value or throws an
// InputError whose message is shown to the user as it is.

class InputError extends Error {}

// Up to 999,999,999.99: large enough for small-business books, and every sum
// of such amounts stays far inside the integers a double holds exactly.
const AMOUNT = /^([0-9]{1,9})(?:[.,]([0-9]{1,2}))?$/;

function parseAmount(value) {
  const text = String(value ?? '').trim().replace(/^\+/, '');
  const m = AMOUNT.exec(text);
  if (!m) throw new InputError('Enter the amount as a number with at most two decimals, such as 12.50.');
  const cents = Number(m[1]) * 100 + Number((m[2] ?? '').padEnd(2, '0'));
  if (cents <= 0) throw new InputError('The amount must be more than zero.');
  return cents;
}

function parseDate(value) {
  const text = String(value ?? '').trim();
  const m = /^([0-9]{4})-([0-9]{2})-([0-9]{2})$/.exec(text);
  // A round trip through Date rejects days such as 2024-02-30.
  const day = m && new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  if (!m || Number(m[1]) < 1900 || day.toISOString().slice(0, 10) !== text) {
    throw new InputError('Enter the date as YYYY-MM-DD, such as 2024-03-31.');
  }
  return text;
}

function parseText(value, what, maxLength) {
  const text = String(value ?? '').trim().replace(/\s+/g, ' ');
  if (!text) throw new InputError(`Enter a ${what}.`);
  if ([...text].length > maxLength) throw new InputError(`The ${what} can be at most ${maxLength} characters long.`);
  if (/[\u0000-\u001f\u007f]/.test(text)) throw new InputError(`The ${what} holds characters that cannot be shown.`);
  return text;
}

function parseKind(value, kinds) {
  const text = String(value ?? '').trim().toLowerCase();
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

module.exports = { InputError, parseAmount, parseDate, parseText, parseKind, formatCents };
