// settings view steps (being written).
export default {
  name: "settings",
  async run() {},
};
