import { describe, expect, it } from 'vitest';
import { canSend, composerPlaceholder, isWebLink, usagePercent } from './composer';

describe('composer', () => {
  it.each([
    [{ emptyChat: true, stopPending: false }, 'Ask Olvi anything about Brevault...'],
    [{ emptyChat: false, stopPending: false }, 'Message Olvi Agent...'],
    [{ emptyChat: false, stopPending: true }, 'Stopping previous response...'],
    [{ emptyChat: true, stopPending: true }, 'Stopping previous response...'],
  ])('placeholder for %j', (state, text) => {
    expect(composerPlaceholder(state)).toBe(text);
  });

  it.each([
    ['hello', false, true],
    [' \n ', false, false],
    ['hello', true, false],
  ])('sends %j while responding=%s: %s', (text, responding, allowed) => {
    expect(canSend(text, responding)).toBe(allowed);
  });

  it.each([
    [25, 25],
    [33.6, 34],
    [-1, 0],
    [180, 100],
    [Number.NaN, 0],
  ])('shows %d percent as %d', (percent, shown) => {
    expect(usagePercent(percent)).toBe(shown);
  });

  it.each([
    ['https://brevault.app/docs', true],
    ['HTTP://example.com', true],
    ['javascript:alert(1)', false],
    ['file:///etc/passwd', false],
    ['mailto:a@b.c', false],
    ['/relative', false],
    [undefined, false],
  ])('%j is a web link: %s', (href, web) => {
    expect(isWebLink(href)).toBe(web);
  });
});
