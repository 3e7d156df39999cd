import { screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import * as api from '../../api';
import { renderWithMantine } from '../../test/render';
import { AnswerMarkdown } from './AnswerMarkdown';

vi.mock('../../api', async (original) => (await import('../../test/apiMock')).mockApi(original));

describe('answer markdown', () => {
  it('links only web addresses and never injects HTML', () => {
    vi.mocked(api.GetShellInfo).mockResolvedValue({ nativeDialogs: false, version: '1.0.0' });
    const { container } = renderWithMantine(
      <AnswerMarkdown
        text={'See [docs](https://brevault.app/docs), [run](javascript:alert(1)) and [disk](file:///etc/passwd).\n\n<img src=x onerror=alert(1)> **bold**'}
      />,
    );
    const links = screen.getAllByRole('link');
    expect(links.map((link) => link.getAttribute('href'))).toEqual(['https://brevault.app/docs']);
    expect(screen.getByText('run').closest('a')).toBeNull();
    expect(container.querySelector('img')).toBeNull();
    expect(container.textContent).toContain('<img src=x onerror=alert(1)>');
    expect(screen.getByText('bold').tagName).toBe('STRONG');
  });
});
