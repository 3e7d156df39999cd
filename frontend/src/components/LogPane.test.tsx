import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { renderWithMantine } from '../test/render';
import { LogPane } from './LogPane';
import { appendLogLines } from './logLines';

const lines = (from: number, count: number) => Array.from({ length: count }, (_, i) => `line ${from + i}`);

// jsdom has no layout: give the pane a fixed geometry (20 px per line, 200 px tall).
function fixGeometry(view: HTMLElement, lineCount: () => number) {
  Object.defineProperty(view, 'clientHeight', { configurable: true, get: () => 200 });
  Object.defineProperty(view, 'scrollHeight', { configurable: true, get: () => lineCount() * 20 });
}

function renderPane(initial: string[]) {
  let current = initial;
  const result = renderWithMantine(<LogPane label="DISM output" lines={current} />);
  const view = screen.getByRole('log', { name: 'DISM output' });
  fixGeometry(view, () => current.length);
  const update = (next: string[]) => {
    current = next;
    result.rerender(<LogPane label="DISM output" lines={next} />);
  };
  return { view, update };
}

describe('log pane', () => {
  it('keeps the last 500 lines', () => {
    expect(appendLogLines(lines(0, 499), ['a', 'b'])).toEqual([...lines(1, 498), 'a', 'b']);
    expect(appendLogLines([], lines(0, 3))).toEqual(lines(0, 3));

    renderWithMantine(<LogPane label="Deletion output" lines={lines(0, 520)} />);
    const view = screen.getByRole('log', { name: 'Deletion output' });
    expect(view.children).toHaveLength(500);
    expect(view.firstElementChild?.textContent).toBe('line 20');
  });

  it('follows the newest line unless the user scrolled more than 24 px up', () => {
    const { view, update } = renderPane(lines(0, 20));

    update(lines(0, 30)); // at the bottom: follows
    expect(view.scrollTop).toBe(600);

    view.scrollTop = 600 - 200 - 24; // 24 px up still counts as the bottom
    fireEvent.scroll(view);
    update(lines(0, 31));
    expect(view.scrollTop).toBe(620);

    view.scrollTop = 620 - 200 - 25; // 25 px up: the user is reading
    fireEvent.scroll(view);
    update(lines(0, 40));
    expect(view.scrollTop).toBe(395);

    view.scrollTop = 800 - 200; // back at the bottom: follows again
    fireEvent.scroll(view);
    update(lines(0, 41));
    expect(view.scrollTop).toBe(820);
  });
});
